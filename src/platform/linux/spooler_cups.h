#pragma once
// What the Linux print code needs of CUPS beyond the spooler interface.

#include <optional>
#include <string>

#include "platform/spooler.h"

namespace qel::platform {

// The paper size a CUPS queue prints on when a job names none, or nothing
// when the scheduler does not tell.
std::optional<MediaSizeMm> cups_default_media(const std::string& printer);

}  // namespace qel::platform

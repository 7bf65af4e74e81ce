#pragma once
// How the system's error numbers are written in the texts the page sees.

#include <string>

namespace qel::platform {

// The system's message for `error` (an errno value), then " (os error N)".
std::string os_error_text(int error);

}  // namespace qel::platform

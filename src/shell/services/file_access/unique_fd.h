#pragma once
// The file service's handles are the platform's owned descriptors.

#include "platform/unique_fd.h"

namespace qel::fs_access {

using UniqueFd = platform::UniqueFd;

}  // namespace qel::fs_access

#pragma once
// The platform's file status from the kernel's.

#include <sys/stat.h>

#include "platform/open_file.h"

namespace qel::platform {

FileStatus file_status_of(const struct stat& info);

}  // namespace qel::platform

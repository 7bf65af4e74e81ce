#pragma once
// What the Windows file bodies share: a handle given to a C runtime
// descriptor (which then owns it), and a file's status from its handle.

#include <windows.h>

#include <expected>

#include "platform/open_file.h"

namespace qel::platform::windows {

// Owns `handle` from now on, also when it fails (the handle is then closed).
std::expected<UniqueFd, int> descriptor_of(HANDLE handle, int flags);

// A link is any reparse point: a symbolic link, a junction, a mount point.
std::expected<FileStatus, int> status_of(HANDLE handle);

}  // namespace qel::platform::windows

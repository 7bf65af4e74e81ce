#pragma once
// The shell's file-access service ("fs"): files and folders in the user's
// Documents folder and below it, as the namespace's scope allows.

#include <filesystem>
#include <memory>

#include "platform/folder_root.h"
#include "shell/shell_builder.h"

namespace qel {

namespace fs_access {
using platform::Resolution;
}


// The service with "$DOCUMENT" standing for `documents`.
std::unique_ptr<ShellService> make_file_access_service(
    std::filesystem::path documents, fs_access::Resolution resolution = fs_access::Resolution::kernel_first);

}  // namespace qel

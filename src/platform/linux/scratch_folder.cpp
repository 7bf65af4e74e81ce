/*
 * Makes a folder with a unique name under the system's temporary directory and deletes it with its
 * contents when the owning object is destroyed.
 */
#include "platform/scratch_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

namespace qel::platform {

std::expected<ScratchFolder, SystemError> ScratchFolder::create() {
    std::error_code ignored;
    std::filesystem::path base = std::filesystem::temp_directory_path(ignored);
    if (base.empty()) base = "/tmp";
    // mkdtemp overwrites the six X characters in place, so this string then holds the real path.
    std::string pattern = (base / "quelvane-XXXXXX").string();
    // mkdtemp makes the folder with mode 0700.
    if (!::mkdtemp(pattern.data())) return std::unexpected(SystemError{errno, std::strerror(errno)});
    return ScratchFolder(std::filesystem::path(pattern));
}

ScratchFolder::~ScratchFolder() {
    if (path_.empty()) return;  // moved from
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace qel::platform

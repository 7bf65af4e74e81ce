#pragma once
// The user's standard folders, as the desktop names them.

#include <filesystem>

namespace qel::platform {

// The user's Documents folder: the desktop's configured documents directory,
// else "Documents" in the home folder. The folder need not exist.
std::filesystem::path documents_folder();

}  // namespace qel::platform

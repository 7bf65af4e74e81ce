#pragma once
// The user's standard folders, as the desktop names them.

#include <filesystem>

namespace qel::platform {

// The user's Documents folder: the desktop's configured documents directory,
// else "Documents" in the home folder. A configured folder that is the home
// folder itself or a folder above it (the desktop resets a deleted Documents
// folder to the home folder) is not used: the page's files would then reach
// the whole home. "Documents" in the home folder stands in for it and is made
// when missing. Otherwise the folder need not exist.
std::filesystem::path documents_folder();

// The choice documents_folder() makes, given the configured folder (empty
// when the desktop names none) and the home folder.
struct DocumentsChoice {
    std::filesystem::path folder;
    bool configured_refused = false;  // the configured folder holds the home folder
};
DocumentsChoice choose_documents_folder(const std::filesystem::path& configured, const std::filesystem::path& home);

}  // namespace qel::platform

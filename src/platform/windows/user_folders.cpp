#include "platform/user_folders.h"

#include <windows.h>
#include <shlobj.h>

#include <system_error>

#include "platform/windows/wide_text.h"

namespace qel::platform {
namespace {

std::filesystem::path known_folder(REFKNOWNFOLDERID id) {
    wchar_t* path = nullptr;
    std::filesystem::path folder;
    if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)) && path) folder = path;
    ::CoTaskMemFree(path);
    return folder;
}

}  // namespace

std::filesystem::path documents_folder() {
    // The user may have moved Documents (to another drive, or into a synced
    // folder): the shell knows where it is now.
    const std::filesystem::path profile = known_folder(FOLDERID_Profile);
    DocumentsChoice choice = choose_documents_folder(known_folder(FOLDERID_Documents), profile);
    if (choice.configured_refused) {
        std::error_code ignored;
        std::filesystem::create_directory(choice.folder, ignored);
    }
    return choice.folder;
}

}  // namespace qel::platform

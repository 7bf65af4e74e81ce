#include "platform/user_folders.h"

#include <glib.h>

#include <system_error>

namespace qel::platform {

std::filesystem::path documents_folder() {
    // GLib reads the XDG user-dirs configuration; without one it has no
    // documents directory.
    const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
    // GLib takes a trailing "/" off what the file names, so "/" itself comes
    // back empty: a named folder, not a missing one.
    if (configured && !*configured) configured = "/";
    DocumentsChoice choice = choose_documents_folder(configured ? configured : "", g_get_home_dir());
    if (choice.configured_refused) {
        // The stand-in is made now, so that every user of the folder finds it;
        // a failure shows when a command reaches for it.
        std::error_code ignored;
        std::filesystem::create_directory(choice.folder, ignored);
    }
    return choice.folder;
}

}  // namespace qel::platform

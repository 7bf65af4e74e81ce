#include "platform/user_folders.h"

#include <glib.h>

namespace qel::platform {

std::filesystem::path documents_folder() {
    // GLib reads the XDG user-dirs configuration; without one it has no
    // documents directory, and the conventional folder in the home is used.
    if (const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS); configured && *configured)
        return configured;
    return std::filesystem::path(g_get_home_dir()) / "Documents";
}

}  // namespace qel::platform

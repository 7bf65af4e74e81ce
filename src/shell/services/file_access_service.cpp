/*
 * Builds the file service on the user's Documents folder, passing it to the one-argument overload.
 */
#include "shell/services/file_access/file_access_service.h"
#include "platform/user_folders.h"
#include "shell/standard_services.h"

namespace qel {

std::unique_ptr<ShellService> make_file_access_service() {
    return make_file_access_service(platform::documents_folder());
}

}  // namespace qel

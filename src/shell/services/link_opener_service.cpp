/*
 * Builds the link opener on the system's Documents folder and default handlers.
 */
#include "shell/services/link_opener/link_opener_service.h"
#include "shell/standard_services.h"

namespace qel {

std::unique_ptr<ShellService> make_link_opener_service() {
    return make_link_opener_service(LinkOpenerPlatform::system());
}

}  // namespace qel

#include "shell/services/updater/update_manifest.h"
#include "shell/services/updater/updater_service.h"
#include "shell/standard_services.h"

namespace qel {

// An install replaces the running program's own file and starts it again.
std::unique_ptr<ShellService> make_updater_service() {
    UpdaterServiceParts parts{.fetch = platform::make_http_fetch(),
                              .program = running_program(),
                              .launcher = make_program_launcher(),
                              .platform_key = std::string(this_platform_key())};
    return make_updater_service(std::move(parts));
}

}  // namespace qel

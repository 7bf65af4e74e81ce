/*
 * Builds the process service from the running program's image and a new launcher.
 */
#include "shell/services/process/process_service.h"
#include "shell/standard_services.h"

namespace qel {

std::unique_ptr<ShellService> make_process_service() {
    return make_process_service({running_program(), make_program_launcher()});
}

}  // namespace qel

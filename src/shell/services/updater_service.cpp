#include "shell/services/namespace_only_service.h"
#include "shell/standard_services.h"

namespace qel {

std::unique_ptr<ShellService> make_updater_service() { return std::make_unique<NamespaceOnlyService>("updater"); }

}  // namespace qel

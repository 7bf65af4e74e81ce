#pragma once
// The shell's four standard services. Their commands, settings and scopes
// come from the application configuration.

#include <memory>

#include "shell/shell_builder.h"

namespace qel {

std::unique_ptr<ShellService> make_updater_service();
std::unique_ptr<ShellService> make_process_service();
std::unique_ptr<ShellService> make_file_access_service();
std::unique_ptr<ShellService> make_link_opener_service();

}  // namespace qel

#pragma once
// The process service (namespace "process"): "exit" ends the run with the
// page's exit code, 0 when none is given; "restart" starts the program again
// and ends this run.

#include <expected>
#include <memory>
#include <string>

#include "shell/services/process/program_restart.h"
#include "shell/shell_builder.h"

namespace qel {

struct ProcessServiceParts {
    // The program a restart starts, or why it is unknown.
    std::expected<ProgramImage, std::string> program;
    std::shared_ptr<ProgramLauncher> launcher;
};

std::unique_ptr<ShellService> make_process_service(ProcessServiceParts parts);

}  // namespace qel

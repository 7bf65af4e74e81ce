#pragma once
// Starting the program again: which file to run with which arguments, the
// launcher that starts it without a shell, and the restart itself.

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "commands/command_call.h"

namespace qel {

// A program to start: the file to run and its whole argument vector
// (argv[0] included).
struct ProgramImage {
    std::string path;
    std::vector<std::string> arguments;
    bool operator==(const ProgramImage&) const = default;
};

// The running program as it was started: the file /proc/self/exe resolves to
// and the arguments of /proc/self/cmdline. Read it at start-up: once an
// update has replaced the program file, /proc/self/exe names the old,
// deleted file, while the path keeps naming the program.
std::expected<ProgramImage, std::string> running_program();

class ProgramLauncher {
public:
    virtual ~ProgramLauncher() = default;
    // Starts the program detached from this process, with the arguments as
    // given (never through a shell); why it could not be started.
    virtual std::expected<void, std::string> launch(const ProgramImage& program) = 0;
};

std::shared_ptr<ProgramLauncher> make_program_launcher();

// Starts `program` and then asks the shell to end this run with exit code 0.
// When the program cannot be started, this run goes on.
std::expected<void, std::string> restart_program(ProgramLauncher& launcher, const ProgramImage& program,
                                                 AppHandle& app);

}  // namespace qel

#pragma once
// Start-up: assemble the shell, build the configuration on a start-up thread
// with a large stack, run the application.

#include <array>
#include <cstddef>
#include <expected>
#include <string>

#include "app_context.h"
#include "shell/shell_builder.h"

namespace qel {

// The configuration is built by one very large function of constants; it gets
// a thread whose stack reserves 8 MiB.
inline constexpr std::size_t kStartupThreadStack = 8u * 1024u * 1024u;
inline constexpr int kFatalStartupExit = 101;
// A start that gave way to the program already running on the same data,
// which it could not ask to show its window.
inline constexpr int kAlreadyRunningExit = 1;

// Registers the shell's services in their fixed order (updater, process
// control, file access, link opener), the LAN server's shared state and the
// command dispatcher.
ShellBuilder assemble_shell();

struct StartupFailure {
    std::string report;  // what goes to standard error
    bool exit_at_once;   // true: end without releasing anything
};

// Builds the configuration on the start-up thread and waits for it.
std::expected<AppContext, StartupFailure> build_context_on_startup_thread(
    AssetTable assets, std::size_t stack_bytes = kStartupThreadStack);

// The whole start-up; returns the process's exit status.
int run_application(AssetTable assets);

}  // namespace qel

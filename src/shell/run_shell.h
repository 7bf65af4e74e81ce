#pragma once
// Builds the application's windows from the configuration and runs the event
// loop on the calling thread.

#include <expected>
#include <string>

#include "app_context.h"
#include "shell/shell_builder.h"

namespace qel {

// The event loop's exit code, or the reason the application could not be
// built.
std::expected<int, std::string> run_shell(ShellBuilder builder, AppContext context);

// The shell's own origin: every page file is served under it.
inline constexpr std::string_view kAppScheme = "qelvane";
inline constexpr std::string_view kAppOrigin = "qelvane://localhost";

}  // namespace qel

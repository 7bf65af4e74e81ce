#pragma once
// Where a page call goes: the shell's own commands ("plugin:<namespace>|<command>")
// through the command authority to the shell core or a service; every other
// name to the application's command handler.

#include <mutex>

#include "app_context.h"
#include "command_authority.h"
#include "shell/command_call.h"
#include "shell/shell_builder.h"

namespace qel {

class CommandRouter {
public:
    CommandRouter(const AppContext& context, const ShellBuilder& builder) : context_(context), builder_(builder) {}

    // Answers every call exactly once, now or later.
    void route(CommandCall&& call, const CallOrigin& origin);

private:
    void route_shell_command(CommandCall& call, const CallOrigin& origin);
    bool run_core_command(std::string_view name_space, std::string_view command, CommandCall& call);

    const AppContext& context_;
    const ShellBuilder& builder_;
    std::mutex authority_lock_;  // the authority is read under the shell's own lock
};

std::string command_not_found_text(std::string_view name);

}  // namespace qel

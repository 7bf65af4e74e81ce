#pragma once
// Where a page call goes: the shell's own commands ("plugin:<namespace>|<command>")
// through the command authority to the shell core or a service; every other
// name to the application's command handler.

#include <mutex>

#include "app_context.h"
#include "command_authority.h"
#include "commands/command_call.h"
#include "shell/core/shell_core.h"
#include "shell/shell_builder.h"

namespace qel {

class CommandRouter {
public:
    CommandRouter(const AppContext& context, const ShellBuilder& builder)
        : context_(context), builder_(builder), core_(context) {}

    // Answers every call exactly once, now or later.
    void route(CommandCall&& call, const CallOrigin& origin);

    // A window the shell opened, for the shell core's window, web-view and
    // event commands (UI thread).
    void add_window(const std::string& label, GtkWindow* window, WebKitWebView* view) {
        core_.add_window(label, window, view);
    }

    // Whether the page of `window` listens to `event` (any thread).
    bool page_listens(const std::string& window, const std::string& event) const {
        return core_.page_listens(window, event);
    }

private:
    void route_shell_command(CommandCall& call, const CallOrigin& origin);

    const AppContext& context_;
    const ShellBuilder& builder_;
    ShellCore core_;
    std::mutex authority_lock_;  // the authority is read under the shell's own lock
};

std::string command_not_found_text(std::string_view name);

}  // namespace qel

/*
 * Routes a page command by its name space to the function that runs it. The core owns the window
 * registry, the event listeners and the menu state, and lends them to each runner in a CoreCall
 * that lives only for that call. Window commands can find their window through target_window.
 */
#include "shell/core/shell_core.h"

#include <map>

#include "shell/core/core_args.h"
#include "shell/core/core_commands.h"

namespace qel {

ShellCore::ShellCore(const AppContext& context)
    : context_(context),
      windows_(std::make_unique<WindowRegistry>()),
      listeners_(std::make_unique<EventListeners>()),
      menus_(std::make_unique<MenuAndTray>()) {}

// Defined here because the header only declares the owned classes, and unique_ptr needs them
// complete to delete them.
ShellCore::~ShellCore() = default;

void ShellCore::add_window(const std::string& label, GtkWindow* window, WebKitWebView* view) {
    // A new page starts with no listeners: the old page's went with it.
    windows_->add(label, window, view, [listeners = listeners_.get()](const std::string& l) {
        listeners->forget_window(l);
    });
}

bool ShellCore::page_listens(const std::string& window, const std::string& event) const {
    return listeners_->listens(window, event);
}

bool ShellCore::run(std::string_view name_space, std::string_view command, CommandCall& call) {
    using Runner = bool (*)(CoreCall&);
    static const std::map<std::string_view, Runner> runners = {
        {"app", run_app_command},         {"event", run_event_command},     {"image", run_image_command},
        {"menu", run_menu_command},       {"path", run_path_command},       {"resources", run_resources_command},
        {"tray", run_tray_command},       {"webview", run_webview_command}, {"window", run_window_command},
    };
    auto it = runners.find(name_space);
    // The call is left unanswered here, so the caller still has to reply.
    if (it == runners.end()) return false;
    CoreCall core{command, call, context_, *windows_, *listeners_, *menus_};
    return it->second(core);
}

std::string calling_label(const CommandCall& call) { return call.window ? call.window->label() : std::string(); }

// On null the call has already been rejected, so the caller must not answer again.
const ShellWindow* target_window(CoreCall& c) {
    auto label = core_args::optional_text(c.call, "label");
    if (!label) {
        c.call.reply.reject(label.error());
        return nullptr;
    }
    // Without a label the command means the calling window.
    const std::string wanted = label->value_or(calling_label(c.call));
    const ShellWindow* window = c.windows.find(wanted);
    if (!window) c.call.reply.reject("window \"" + wanted + "\" not found");
    return window;
}

}  // namespace qel

#pragma once
// One namespace of the shell core per file; each returns false for a
// command it does not have.

#include <string_view>

#include "app_context.h"
#include "commands/command_call.h"
#include "shell/core/core_args.h"
#include "shell/core/event_listeners.h"
#include "shell/core/menu_and_tray.h"
#include "shell/core/window_registry.h"

namespace qel {

struct CoreCall {
    std::string_view command;
    CommandCall& call;
    const AppContext& context;
    WindowRegistry& windows;
    EventListeners& listeners;
    MenuAndTray& menus;
};

bool run_app_command(CoreCall& c);
bool run_event_command(CoreCall& c);
bool run_path_command(CoreCall& c);
bool run_window_command(CoreCall& c);
bool run_webview_command(CoreCall& c);
bool run_image_command(CoreCall& c);
bool run_resources_command(CoreCall& c);
bool run_menu_command(CoreCall& c);
bool run_tray_command(CoreCall& c);

// The page's resource of type T whose id the argument `name` gives; null
// with the rejection sent when there is none ("no <what> with id N").
template <class T>
std::shared_ptr<T> resource_named(CoreCall& c, std::string_view name, std::string_view what) {
    auto rid = core_args::unsigned_number(c.call, name);
    if (!rid) {
        c.call.reply.reject(rid.error());
        return nullptr;
    }
    auto resource = c.call.resources ? c.call.resources->get<T>(*rid) : nullptr;
    if (!resource) c.call.reply.reject("no " + std::string(what) + " with id " + std::to_string(*rid));
    return resource;
}

// The label of the window the call names ("label"), else the calling
// window's; null with the rejection sent when there is no such window.
const ShellWindow* target_window(CoreCall& c);

// The calling window's label, "" when the page has no window.
std::string calling_label(const CommandCall& call);

}  // namespace qel

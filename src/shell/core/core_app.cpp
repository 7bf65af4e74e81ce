// Application information, and listeners of application events.

#include "shell/core/core_args.h"
#include "shell/core/core_commands.h"

namespace qel {
namespace {

// Application events (such as a hardware back button) come from mobile
// platforms; on the desktop none is ever sent, so a registered listener stays
// silent. Their records share the event listeners under this prefix.
constexpr std::string_view kAppEventPrefix = "app:";

void register_listener(CoreCall& c) {
    auto event = core_args::text(c.call, "event");
    if (!event || event->empty()) {
        c.call.reply.reject(core_args::invalid(c.call, "event", "a non-empty text"));
        return;
    }
    c.call.reply.resolve(c.listeners.add(calling_label(c.call), std::string(kAppEventPrefix) + *event));
}

void remove_listener(CoreCall& c) {
    auto event = core_args::text(c.call, "event");
    if (!event) return c.call.reply.reject(event.error());
    auto id = core_args::unsigned_number(c.call, "id");
    if (!id) return c.call.reply.reject(id.error());
    c.listeners.remove(calling_label(c.call), std::string(kAppEventPrefix) + *event, *id);
    c.call.reply.resolve(nullptr);
}

}  // namespace

bool run_app_command(CoreCall& c) {
    const PackageIdentity& package = c.context.package;
    const std::string_view command = c.command;
    const Reply& reply = c.call.reply;
    if (command == "name") reply.resolve(package.name);
    else if (command == "version") reply.resolve(package.version.to_string());
    else if (command == "identifier") reply.resolve(c.context.settings.identifier);
    else if (command == "shell_version") reply.resolve(c.context.settings.version);
    // The program is installed as built, not from a package of a known kind.
    else if (command == "bundle_type") reply.resolve(nullptr);
    // GTK can open any number of windows, though the application opens one.
    else if (command == "supports_multiple_windows") reply.resolve(true);
    else if (command == "register_listener") register_listener(c);
    else if (command == "remove_listener") remove_listener(c);
    else return false;
    return true;
}

}  // namespace qel

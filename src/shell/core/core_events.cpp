// Events between pages: the page records its listeners here and sends
// events that the shell hands to every page listening to them. Events sent
// by the native side reach the pages through the page events of the run.

#include "shell/core/core_args.h"
#include "shell/core/core_commands.h"
#include "shell/core/page_delivery.h"

namespace qel {
namespace {

std::expected<std::string, std::string> event_name(const CommandCall& call) {
    auto event = core_args::text(call, "event");
    if (!event || event->empty()) return std::unexpected(core_args::invalid(call, "event", "a non-empty text"));
    return *event;
}

nlohmann::json payload_of(const CommandCall& call) {
    const nlohmann::json* payload = core_args::find(call, "payload");
    return payload ? *payload : nlohmann::json(nullptr);
}

void deliver_to(CoreCall& c, const std::string& label, const std::string& event, const nlohmann::json& payload) {
    if (!c.listeners.listens(label, event)) return;
    if (const ShellWindow* window = c.windows.find(label)) deliver_page_event(window->view, event, payload);
}

void listen(CoreCall& c) {
    auto event = event_name(c.call);
    if (!event) return c.call.reply.reject(event.error());
    c.call.reply.resolve(c.listeners.add(calling_label(c.call), *event));
}

void unlisten(CoreCall& c) {
    auto event = event_name(c.call);
    if (!event) return c.call.reply.reject(event.error());
    auto id = core_args::unsigned_number(c.call, "eventId");
    if (!id) return c.call.reply.reject(id.error());
    // Removing a listener that is already gone is not an error: the page may
    // stop listening twice.
    c.listeners.remove(calling_label(c.call), *event, *id);
    c.call.reply.resolve(nullptr);
}

void emit(CoreCall& c) {
    auto event = event_name(c.call);
    if (!event) return c.call.reply.reject(event.error());
    const nlohmann::json payload = payload_of(c.call);
    for (const std::string& label : c.listeners.windows_listening(*event)) deliver_to(c, label, *event, payload);
    c.call.reply.resolve(nullptr);
}

// The target is a window label, or an object with one ({label: "main"}).
std::expected<std::string, std::string> target_label(const CommandCall& call) {
    const nlohmann::json* target = core_args::find(call, "target");
    if (target && target->is_string()) return target->get<std::string>();
    if (target && target->is_object() && target->contains("label") && (*target)["label"].is_string())
        return (*target)["label"].get<std::string>();
    return std::unexpected(core_args::invalid(call, "target", "a window label or an object with a label"));
}

void emit_to(CoreCall& c) {
    auto target = target_label(c.call);
    if (!target) return c.call.reply.reject(target.error());
    auto event = event_name(c.call);
    if (!event) return c.call.reply.reject(event.error());
    // A target that does not exist or does not listen simply hears nothing.
    deliver_to(c, *target, *event, payload_of(c.call));
    c.call.reply.resolve(nullptr);
}

}  // namespace

bool run_event_command(CoreCall& c) {
    if (c.command == "listen") listen(c);
    else if (c.command == "unlisten") unlisten(c);
    else if (c.command == "emit") emit(c);
    else if (c.command == "emit_to") emit_to(c);
    else return false;
    return true;
}

}  // namespace qel

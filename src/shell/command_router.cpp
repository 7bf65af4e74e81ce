/*
 * Decides who answers a page call. A name with the shell's prefix is split into namespace and
 * command, checked against the grants together with its origin, and offered to the shell core,
 * then to the services of that namespace along with the scopes that apply. Any other name goes to
 * the application's handler, and only for a local page. A call that nobody takes is rejected as
 * not found.
 */
#include "shell/command_router.h"

namespace qel {
namespace {

constexpr std::string_view kShellPrefix = "plugin:";

}  // namespace

std::string command_not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

void CommandRouter::route(CommandCall&& call, const CallOrigin& origin) {
    if (call.name.starts_with(kShellPrefix)) {
        route_shell_command(call, origin);
        return;
    }
    // The application's own commands belong to no namespace of the grant
    // table; the shell checks them only by where they come from.
    if (!origin.local_page) {
        call.reply.reject(command_not_found_text(call.name));
        return;
    }
    // The handler receives the call by move, so the reply and the name are copied first; they are
    // still needed if it declines.
    Reply reply = call.reply;
    const std::string name = call.name;
    if (!builder_.command_handler()(std::move(call))) reply.reject(command_not_found_text(name));
}

void CommandRouter::route_shell_command(CommandCall& call, const CallOrigin& origin) {
    // The views below point into call.name, which must stay unchanged until the call has been
    // handled. "plugin:window|close" gives "window" and "close"; a second bar would stay in the
    // command.
    std::string_view rest = std::string_view(call.name).substr(kShellPrefix.size());
    auto bar = rest.find('|');
    if (bar == std::string_view::npos) {
        call.reply.reject(command_not_found_text(call.name));
        return;
    }
    const std::string_view name_space = rest.substr(0, bar);
    const std::string_view command = rest.substr(bar + 1);
    CallScopes scopes;
    {
        std::lock_guard<std::mutex> hold(authority_lock_);
        const CommandAuthority& authority = context_.authority;
        auto allowed = authority.resolve(command_key(name_space, command), origin);
        if (!allowed) {
            call.reply.reject(allowed.error());
            return;
        }
        for (std::uint64_t id : allowed->scope_ids) {
            // A scope is applied only when both its values and its cache are found; an id lacking
            // either is passed over.
            auto set = authority.command_scopes.find(id);
            auto cache = authority.command_scope_caches.find(id);
            if (set != authority.command_scopes.end() && cache != authority.command_scope_caches.end())
                scopes.command.push_back({&set->second, cache->second});
        }
        if (auto global = authority.global_scopes.find(name_space); global != authority.global_scopes.end())
            scopes.global = AppliedScope{&global->second, authority.global_scope_cache};
    }
    // The core comes first, so a service sees only the commands the core does not take, even in a
    // namespace they share.
    if (core_.run(name_space, command, call)) return;
    for (const auto& service : builder_.services()) {
        if (service->name_space() != name_space) continue;
        ServiceCall service_call{command, call, scopes, context_.settings};
        // A service that returns false leaves the call to the next one of the same namespace.
        if (service->handle(service_call)) return;
    }
    call.reply.reject(command_not_found_text(call.name));
}

}  // namespace qel

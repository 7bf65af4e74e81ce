#include "lan/firewall_commands.h"

#include <memory>
#include <optional>
#include <utility>

#include "commands/async_command.h"
#include "commands/command_args.h"

namespace qel {

namespace {

// The port as the latest start left it; nothing when its lock is broken. The
// lock is held for the copy only.
std::optional<std::uint16_t> copy_port(LanState& state) {
    auto held = state.port.lock();
    if (!held) return std::nullopt;
    return **held;
}

// Runs `work(port)` on the blocking pool and hands `done` its outcome: the
// work's value, its failure text unchanged, or the runtime's fault text.
template <class T>
void run_on_blocking_pool(TaskRuntime& runtime,
                          std::function<std::expected<T, std::string>(std::uint16_t)> work,
                          std::uint16_t port,
                          std::move_only_function<void(CommandResult<T>)> done) {
    using Outcome = std::expected<T, std::string>;
    runtime.spawn_blocking<Outcome>(
        [work = std::move(work), port] { return work(port); },
        [done = std::move(done)](std::expected<Outcome, TaskFault> ended) mutable {
            if (!ended) return done(std::unexpected(CommandError{std::move(ended.error().text)}));
            if (!*ended) return done(std::unexpected(CommandError{std::move(ended->error())}));
            done(std::move(**ended));
        });
}

FirewallWork work_for(const CommandCall& call) {
    if (call.state)
        if (auto kept = call.state->get<FirewallWork>()) return *kept;
    return FirewallWork{};
}

template <class T>
std::move_only_function<void(CommandResult<T>)> answer_to(const Reply& reply) {
    return [reply](CommandResult<T> result) {
        if (result) reply.resolve(nlohmann::json(*result));
        else reply.reject(result.error().text);
    };
}

}  // namespace

void lan_firewall_allow_command(CommandCall& call) { launch_async_command(call, run_lan_firewall_allow); }
void lan_firewall_check_command(CommandCall& call) { launch_async_command(call, run_lan_firewall_check); }

void run_lan_firewall_allow(CommandCall&& call, TaskRuntime& runtime) {
    CommandArgReader args(call);
    auto state = args.state<LanState>();
    if (!state) return;
    lan_firewall_allow(*state, work_for(call), runtime, answer_to<std::uint16_t>(call.reply));
}

void run_lan_firewall_check(CommandCall&& call, TaskRuntime& runtime) {
    CommandArgReader args(call);
    auto state = args.state<LanState>();
    if (!state) return;
    lan_firewall_check(*state, work_for(call), runtime, answer_to<std::string>(call.reply));
}

void lan_firewall_allow(LanState& state, const FirewallWork& work, TaskRuntime& runtime, FirewallAllowDone done) {
    // Read before the lock and outside it: a stop in between does not stop
    // the opening, which goes on with the port the lock holds.
    if (!state.running.load()) return done(std::unexpected(CommandError{std::string(kLanServerNotRunning)}));
    const auto port = copy_port(state);
    if (!port) return done(std::unexpected(CommandError{std::string(kStateLocked)}));
    run_on_blocking_pool<std::uint16_t>(runtime, work.allow, *port, std::move(done));
}

void lan_firewall_check(LanState& state, const FirewallWork& work, TaskRuntime& runtime, FirewallCheckDone done) {
    const auto port = copy_port(state);
    if (!port) return done(std::unexpected(CommandError{std::string(kStateLocked)}));
    run_on_blocking_pool<std::string>(runtime, work.check, *port, std::move(done));
}

}  // namespace qel

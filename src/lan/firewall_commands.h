#pragma once
// The firewall commands of the LAN server: opening the firewall for the
// running server's port, and reading how the firewall stands. Both run as
// tasks of the task runtime; the firewall's own work blocks, so it runs on the
// runtime's pool for blocking work while the task waits without a thread.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "commands/command_result.h"
#include "lan/lan_state.h"
#include "platform/firewall.h"
#include "commands/command_call.h"
#include "support/task_runtime.h"

namespace qel {

// The host PC (this one, as the LAN server) is not switched on yet.
inline constexpr std::string_view kLanServerNotRunning = "ยังไม่ได้เปิดเครื่องแม่";

// The blocking work behind the two commands, given the port by value. The
// system's firewall unless the call's state store keeps a FirewallWork of its
// own (tests keep fakes there).
struct FirewallWork {
    std::function<std::expected<std::uint16_t, std::string>(std::uint16_t port)> allow = platform::run_firewall_allow;
    std::function<std::expected<std::string, std::string>(std::uint16_t port)> check = platform::run_firewall_check;
};

// The rows of the command table: each hands the call to a task of the shared
// task runtime and returns at once.
void lan_firewall_allow_command(CommandCall& call);
void lan_firewall_check_command(CommandCall& call);

// The tasks, on a runtime worker: read `state` (the page's arguments are
// ignored), run the body and answer the call.
void run_lan_firewall_allow(CommandCall&& call, TaskRuntime& runtime);
void run_lan_firewall_check(CommandCall&& call, TaskRuntime& runtime);

// The bodies. `done` gets the outcome on a runtime worker; a fault of the
// blocking work becomes the runtime's text for it. `state` is read before
// they return and not kept.
using FirewallAllowDone = std::move_only_function<void(CommandResult<std::uint16_t>)>;
using FirewallCheckDone = std::move_only_function<void(CommandResult<std::string>)>;

// Only while the server runs: the port is copied under its lock, which is
// released before the work starts.
void lan_firewall_allow(LanState& state, const FirewallWork& work, TaskRuntime& runtime, FirewallAllowDone done);
// Whether or not the server runs: with its last port, 0 before the first start.
void lan_firewall_check(LanState& state, const FirewallWork& work, TaskRuntime& runtime, FirewallCheckDone done);

}  // namespace qel

#pragma once
// The bodies of the four LAN server commands: start, stop, status, and the
// front end's answer to a request.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/command_result.h"
#include "lan/lan_server_options.h"
#include "lan/lan_state.h"
#include "commands/command_call.h"

namespace qel {

inline constexpr std::string_view kTokensTooShort = "รหัสจับคู่สั้นเกินไป";

// Opens the server on all IPv4 interfaces at `port` (0: the system chooses)
// and returns the bound port. While it runs, returns the bound port and keeps
// the tokens it was started with.
CommandResult<std::uint16_t> lan_start(std::shared_ptr<AppHandle> app, LanState& state, std::uint16_t port,
                                       std::string token, std::optional<std::string> phone_token,
                                       const lan::LanServerOptions& options = {});

// Clears the flags, shuts the listener down and wakes the accept thread with
// one loopback connection; does not wait for any thread.
CommandResult<void> lan_stop(LanState& state);

// {lastRemoteMs, lastRemotePeer, nowMs, port, remoteHits, running}
CommandResult<nlohmann::json> lan_status(LanState& state);

// Hands the front end's answer to the request of the current start with `id`.
CommandResult<void> lan_respond(LanState& state, std::uint64_t id, std::string body);

}  // namespace qel

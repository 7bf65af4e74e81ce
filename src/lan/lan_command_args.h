#pragma once
// The arguments of the LAN server's commands as their bodies get them. Each
// reader takes them from the call in order; when it gives nothing, it has
// answered the call with the refusal of the first argument it could not take.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "commands/command_call.h"
#include "lan/lan_state.h"

namespace qel {

struct LanStartArgs {
    std::shared_ptr<AppHandle> app;
    std::shared_ptr<LanState> state;
    std::uint16_t port = 0;
    std::string token;
    std::optional<std::string> phone_token;
};
std::optional<LanStartArgs> read_lan_start_args(CommandCall& call);

// `lan_stop` and `lan_status` take the shared LAN state alone.
std::shared_ptr<LanState> read_lan_state_arg(CommandCall& call);

struct LanRespondArgs {
    std::shared_ptr<LanState> state;
    std::uint64_t id = 0;
    std::string body;
};
std::optional<LanRespondArgs> read_lan_respond_args(CommandCall& call);

}  // namespace qel

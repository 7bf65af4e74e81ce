/*
 * Connects the command calls to the LAN server's functions. A reader takes the shared state and
 * then the arguments, stopping at the first failure, so a call with several bad arguments is
 * refused for the earliest one only. The run functions return silently when a reader gives
 * nothing, because the call is already answered; otherwise they answer with the server function's
 * result.
 */
#include "lan/lan_commands.h"

#include "commands/command_args.h"
#include "lan/lan_command_args.h"
#include "lan/lan_server.h"

namespace qel {

std::optional<LanStartArgs> read_lan_start_args(CommandCall& call) {
    CommandArgReader args(call);
    // Not tested, unlike the state: a null handle does not end the reading.
    auto app = args.app_handle();
    auto state = args.state<LanState>();
    if (!state) return std::nullopt;
    auto port = args.port("port");
    if (!port) return std::nullopt;
    auto token = args.text("token");
    if (!token) return std::nullopt;
    auto phone_token = args.optional_text("phoneToken");
    // Two optionals are nested here: an empty outer one means refused, an empty inner one means no
    // phone token, which is passed on.
    if (!phone_token) return std::nullopt;
    return LanStartArgs{std::move(app), std::move(state), *port, std::move(*token), std::move(*phone_token)};
}

std::shared_ptr<LanState> read_lan_state_arg(CommandCall& call) { return CommandArgReader(call).state<LanState>(); }

std::optional<LanRespondArgs> read_lan_respond_args(CommandCall& call) {
    CommandArgReader args(call);
    auto state = args.state<LanState>();
    if (!state) return std::nullopt;
    auto id = args.request_id("id");
    if (!id) return std::nullopt;
    auto body = args.text("body");
    if (!body) return std::nullopt;
    return LanRespondArgs{std::move(state), *id, std::move(*body)};
}

void run_lan_start(CommandCall& call) {
    auto args = read_lan_start_args(call);
    if (!args) return;
    // The state goes in by reference; the shared pointer left in `args` keeps it alive during the
    // call.
    answer_with(call, lan_start(std::move(args->app), *args->state, args->port, std::move(args->token),
                                std::move(args->phone_token)));
}

void run_lan_stop(CommandCall& call) {
    auto state = read_lan_state_arg(call);
    if (!state) return;
    answer_with(call, lan_stop(*state));
}

void run_lan_status(CommandCall& call) {
    auto state = read_lan_state_arg(call);
    if (!state) return;
    answer_with(call, lan_status(*state));
}

void run_lan_respond(CommandCall& call) {
    auto args = read_lan_respond_args(call);
    if (!args) return;
    answer_with(call, lan_respond(*args->state, args->id, std::move(args->body)));
}

}  // namespace qel

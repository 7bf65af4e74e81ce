#include "lan/lan_commands.h"

#include "commands/command_args.h"
#include "lan/lan_server.h"

namespace qel {

void run_lan_start(CommandCall& call) {
    CommandArgReader args(call);
    auto app = args.app_handle();
    auto state = args.state<LanState>();
    if (!state) return;
    auto port = args.port("port");
    if (!port) return;
    auto token = args.text("token");
    if (!token) return;
    auto phone_token = args.optional_text("phoneToken");
    if (!phone_token) return;
    answer_with(call, lan_start(std::move(app), *state, *port, std::move(*token), std::move(*phone_token)));
}

void run_lan_stop(CommandCall& call) {
    CommandArgReader args(call);
    auto state = args.state<LanState>();
    if (!state) return;
    answer_with(call, lan_stop(*state));
}

void run_lan_status(CommandCall& call) {
    CommandArgReader args(call);
    auto state = args.state<LanState>();
    if (!state) return;
    answer_with(call, lan_status(*state));
}

void run_lan_respond(CommandCall& call) {
    CommandArgReader args(call);
    auto state = args.state<LanState>();
    if (!state) return;
    auto id = args.request_id("id");
    if (!id) return;
    auto body = args.text("body");
    if (!body) return;
    answer_with(call, lan_respond(*state, *id, std::move(*body)));
}

}  // namespace qel

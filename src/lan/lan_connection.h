#pragma once
// One connection of the LAN server, served on a worker thread: its one
// request is read, its token checked, and it is routed: the phone page, a
// ping, or a request handed to the front end whose answer becomes the reply.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "lan/lan_live_connections.h"
#include "lan/lan_server_options.h"
#include "platform/lan_socket.h"
#include "lan/lan_state.h"
#include "lan/lan_token.h"
#include "commands/command_call.h"

namespace qel::lan {

// What every connection of one server start shares.
struct LanServerContext {
    std::shared_ptr<AppHandle> app;
    LanTokens tokens;
    RequestIdCounter nextRequestId;
    std::shared_ptr<PendingReplies> pending;
    std::uint64_t start;  // the server start the connections belong to
    std::shared_ptr<const LanServerOptions> options;
};

inline constexpr std::string_view kRequestEvent = "lan://request";

// Serves the connection in `slot` on the calling thread, then closes it.
// Nothing escapes it.
void handle_lan_connection(const LanServerContext& server, LiveConnections::Slot slot) noexcept;

enum class LanRoute { phone_page, rpc, ping, not_found };
LanRoute choose_route(std::string_view method, std::string_view path, CallerKind kind);

}  // namespace qel::lan

#pragma once
// One connection of the LAN server, served on a thread of its own: its one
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

// What one connection thread owns; released (and the socket closed) when the
// thread ends.
struct ConnectionTask {
    SocketHandle socket;
    std::shared_ptr<AppHandle> app;
    LanTokens tokens;
    RequestIdCounter nextRequestId;
    std::shared_ptr<PendingReplies> pending;
    std::uint64_t start;  // the server start the connection belongs to
    std::shared_ptr<const LanServerOptions> options;
    LiveConnections::Slot slot;
};

inline constexpr std::string_view kRequestEvent = "lan://request";

// The body of a connection thread. Nothing escapes it.
void handle_lan_connection(ConnectionTask task) noexcept;

enum class LanRoute { phone_page, rpc, ping, not_found };
LanRoute choose_route(std::string_view method, std::string_view path, CallerKind kind);

}  // namespace qel::lan

#pragma once
// The accept thread of one server start: takes every connection, records the
// ones from other machines, and gives each a thread of its own.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "lan/lan_live_connections.h"
#include "lan/lan_server_options.h"
#include "platform/lan_socket.h"
#include "lan/lan_state.h"
#include "lan/lan_token.h"
#include "commands/command_call.h"

namespace qel::lan {

struct AcceptTask {
    std::shared_ptr<SocketHandle> listener;  // shared with LanState so that a stop can shut it down
    std::shared_ptr<AppHandle> app;
    LanTokens tokens;
    std::shared_ptr<std::atomic<bool>> accepting;  // this start's own flag
    std::shared_ptr<std::atomic<std::uint64_t>> remoteHits;
    std::shared_ptr<std::atomic<std::uint64_t>> lastRemoteMs;
    std::shared_ptr<Guarded<std::string>> lastRemotePeer;
    std::shared_ptr<PendingReplies> pending;
    RequestIdCounter nextRequestId;
    std::uint64_t start;
    std::shared_ptr<const LanServerOptions> options;
    LiveConnections live{options->max_live_connections, options->max_live_connections_per_peer};
};

// The body of the accept thread. Nothing escapes it. It ends when its start's
// accepting flag is found cleared after an accept returns.
void lan_accept_loop(AcceptTask task) noexcept;

}  // namespace qel::lan

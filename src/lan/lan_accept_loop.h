#pragma once
// The workers of one server start. Each takes a connection from the shared
// listener, records it when it comes from another machine, and serves it to
// its end before taking the next: no thread is started per connection.
// Workers are added as they are needed, one whenever the last idle worker
// takes a connection, up to one more than the places for live connections,
// so that a newcomer is always accepted and can take the place of a
// connection that holds one without sending its request.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "lan/lan_connection.h"
#include "lan/lan_live_connections.h"
#include "lan/lan_server_options.h"
#include "platform/lan_socket.h"
#include "lan/lan_state.h"

namespace qel::lan {

struct AcceptTask {
    std::shared_ptr<SocketHandle> listener;  // shared with LanState so that a stop can shut it down
    std::shared_ptr<std::atomic<bool>> accepting;  // this start's own flag
    std::shared_ptr<std::atomic<std::uint64_t>> remoteHits;
    std::shared_ptr<std::atomic<std::uint64_t>> lastRemoteMs;
    std::shared_ptr<Guarded<std::string>> lastRemotePeer;
    LanServerContext server;
};

// The body of the first worker, which adds the others. Nothing escapes it.
// Every worker ends when its start's accepting flag is found cleared after
// an accept returns. What the workers share is made here, on the caller's
// thread, so that a worker's first act is its accept; released unrun, the
// body closes the listener with the task.
std::move_only_function<void()> lan_accept_loop(AcceptTask task);

}  // namespace qel::lan

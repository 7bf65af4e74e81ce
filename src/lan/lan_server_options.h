#pragma once
// The limits and the thread starter of a LAN server start. The command uses
// the defaults; tests shorten the waits instead of sleeping through them.

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <string>

#include "lan/lan_live_connections.h"
#include "lan/lan_request.h"

namespace qel::lan {

using namespace std::chrono_literals;

// Starts `body` on a new detached thread; the error is the system's text.
// When the thread cannot be started, `body` is released unrun.
using ThreadStarter = std::function<std::expected<void, std::string>(std::move_only_function<void()> body)>;

std::expected<void, std::string> start_detached_thread(std::move_only_function<void()> body);

struct LanServerOptions {
    // The request line and headers must have arrived within this...
    std::chrono::milliseconds head_deadline = 10s;
    // ... each single receive waits this long at most...
    std::chrono::milliseconds receive_timeout = 30s;
    // ... and the whole request must have arrived within this.
    std::chrono::milliseconds request_deadline = 60s;
    // A reply is given up when its peer takes no byte of it for this long...
    std::chrono::milliseconds send_timeout = 30s;
    // ... or when it is not sent whole within this plus one second for each
    // `reply_floor_rate` bytes of it: a peer that reads nothing is dropped
    // within the first, one that reads a trickle in bounded time, while a
    // phone on weak Wi-Fi still gets a few megabytes.
    std::chrono::milliseconds reply_deadline = 30s;
    std::size_t reply_floor_rate = 64 * 1024;
    // How long a "/rpc" request waits for the front end's answer.
    std::chrono::milliseconds answer_wait = 25s;
    // After a failed accept (e.g. out of descriptors), instead of spinning.
    std::chrono::milliseconds failed_accept_pause = 50ms;
    // Connections in all and from one peer address; see LiveConnections for
    // who gives up a place when all are taken.
    LiveConnectionLimits live_limits{};
    LanReadLimits read_limits{};
    ThreadStarter start_thread = start_detached_thread;
};

inline constexpr int kListenBacklog = 128;
// Blocks of this size and more are given back to the system as soon as they
// are freed, from the first start of the server on.
inline constexpr std::size_t kLargeBlockBytes = 128 * 1024;
// How long lan_stop waits for the connection that wakes the accept thread.
inline constexpr std::chrono::milliseconds kWakeConnectionLimit = 500ms;

}  // namespace qel::lan

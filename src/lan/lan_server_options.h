#pragma once
// The limits and the thread starter of a LAN server start. The command uses
// the defaults; tests shorten the waits instead of sleeping through them.

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <string>

#include "lan/lan_request.h"

namespace qel::lan {

using namespace std::chrono_literals;

// Starts `body` on a new detached thread; the error is the system's text.
// When the thread cannot be started, `body` is released unrun.
using ThreadStarter = std::function<std::expected<void, std::string>(std::move_only_function<void()> body)>;

std::expected<void, std::string> start_detached_thread(std::move_only_function<void()> body);

struct LanServerOptions {
    // Each single receive waits this long at most...
    std::chrono::milliseconds receive_timeout = 30s;
    // ... and the whole request must have arrived within this.
    std::chrono::milliseconds request_deadline = 60s;
    // Each single send of a reply gives up after this without progress, so a
    // peer that stops reading loses its connection instead of holding its
    // place for good.
    std::chrono::milliseconds send_timeout = 30s;
    // How long a "/rpc" request waits for the front end's answer.
    std::chrono::milliseconds answer_wait = 25s;
    // After a failed accept (e.g. out of descriptors), instead of spinning.
    std::chrono::milliseconds failed_accept_pause = 50ms;
    // Connections above this many live ones, in all or from one peer
    // address, are closed at once.
    std::size_t max_live_connections = 64;
    std::size_t max_live_connections_per_peer = 16;
    LanReadLimits read_limits{};
    ThreadStarter start_thread = start_detached_thread;
};

inline constexpr int kListenBacklog = 128;
// How long lan_stop waits for the connection that wakes the accept thread.
inline constexpr std::chrono::milliseconds kWakeConnectionLimit = 500ms;

}  // namespace qel::lan

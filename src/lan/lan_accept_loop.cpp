#include "lan/lan_accept_loop.h"

#include <thread>

#include "lan/lan_clock.h"

namespace qel::lan {
namespace {

struct Workers {
    explicit Workers(AcceptTask task)
        : task(std::move(task)),
          live(this->task.server.options->live_limits),
          most(this->task.server.options->live_limits.in_all + 1) {}

    const AcceptTask task;
    LiveConnections live;
    const std::size_t most;           // workers at most
    std::atomic<std::size_t> started{1};  // the first runs on the thread of the start
    std::atomic<std::size_t> idle{0};     // waiting in accept, or about to
};

void work(const std::shared_ptr<Workers>& workers) noexcept;

// One more worker, unless there are enough. A worker that cannot start is
// simply not there: the others go on.
void add_worker(const std::shared_ptr<Workers>& workers) {
    if (workers->started.fetch_add(1) >= workers->most) {
        workers->started.fetch_sub(1);
        return;
    }
    auto started = workers->task.server.options->start_thread([workers] { work(workers); });
    if (!started) workers->started.fetch_sub(1);
}

void record_remote_peer(const AcceptTask& task, const std::string& peer_ip) {
    task.remoteHits->fetch_add(1);
    task.lastRemoteMs->store(unix_time_ms());
    if (auto peer = task.lastRemotePeer->lock()) **peer = peer_ip;  // a broken lock leaves the text as it was
}

void accept_until_stopped(const std::shared_ptr<Workers>& workers) {
    const AcceptTask& task = workers->task;
    while (true) {
        workers->idle.fetch_add(1);
        auto accepted = accept_connection(*task.listener);
        const std::size_t still_idle = workers->idle.fetch_sub(1) - 1;
        if (!task.accepting->load()) return;  // a connection just accepted closes unserved
        if (!accepted) {
            // E.g. out of descriptors: wait a little rather than spin.
            std::this_thread::sleep_for(task.server.options->failed_accept_pause);
            continue;
        }
        // Someone must be waiting for the next connection while this one is
        // served.
        if (still_idle == 0) add_worker(workers);
        if (accepted->peer_ip && !accepted->peer_is_loopback) record_remote_peer(task, *accepted->peer_ip);
        auto slot = workers->live.take(accepted->peer_ip.value_or(std::string()), std::move(accepted->socket));
        if (!slot) continue;  // closed at once
        handle_lan_connection(task.server, std::move(*slot));
    }
}

void work(const std::shared_ptr<Workers>& workers) noexcept {
    try {
        accept_until_stopped(workers);
    } catch (...) {
        // Nothing may unwind out of a thread's entry.
    }
    workers->started.fetch_sub(1);
}

}  // namespace

std::move_only_function<void()> lan_accept_loop(AcceptTask task) {
    auto workers = std::make_shared<Workers>(std::move(task));
    return [workers = std::move(workers)] { work(workers); };
}

}  // namespace qel::lan

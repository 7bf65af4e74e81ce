#include "lan/lan_accept_loop.h"

#include <thread>

#include "lan/lan_clock.h"
#include "lan/lan_connection.h"

namespace qel::lan {
namespace {

void record_remote_peer(AcceptTask& task, const std::string& peer_ip) {
    task.remoteHits->fetch_add(1);
    task.lastRemoteMs->store(unix_time_ms());
    if (auto peer = task.lastRemotePeer->lock()) **peer = peer_ip;  // a broken lock leaves the text as it was
}

void accept_until_stopped(AcceptTask& task) {
    while (true) {
        auto accepted = accept_connection(*task.listener);
        if (!task.accepting->load()) return;  // a connection just accepted closes unserved
        if (!accepted) {
            // E.g. out of descriptors: wait a little rather than spin.
            std::this_thread::sleep_for(task.options->failed_accept_pause);
            continue;
        }
        if (accepted->peer_ip && !accepted->peer_is_loopback) record_remote_peer(task, *accepted->peer_ip);
        auto slot = task.live.take(accepted->peer_ip.value_or(std::string()));
        if (!slot) continue;  // closed at once
        ConnectionTask connection{std::move(accepted->socket), task.app,          task.tokens,
                                  task.nextRequestId,          task.pending,      task.start,
                                  task.options,                std::move(*slot)};
        // A connection whose thread cannot start is released unrun, which
        // closes it; the next one may fare better.
        (void)task.options->start_thread(
            [connection = std::move(connection)]() mutable { handle_lan_connection(std::move(connection)); });
    }
}

}  // namespace

void lan_accept_loop(AcceptTask task) noexcept {
    try {
        accept_until_stopped(task);
    } catch (...) {
        // Nothing may unwind out of a thread's entry; the listener closes
        // with the task.
    }
}

}  // namespace qel::lan

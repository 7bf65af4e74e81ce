/*
 * Accepts loopback connections on a thread of its own, reads each one until it ends, and queues
 * its bytes for the test to fetch. Connections are served one at a time, in the order they are
 * accepted. The mutex guards the finished queue and the stop flag, which are all that the two
 * threads both change or watch.
 */
#include "loopback_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace qel::testing {

LoopbackListener::LoopbackListener() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is left at zero, so the system picks a free one, which getsockname then tells.
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(fd_, 8);
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, because the loop uses the listening socket at once.
    thread_ = std::thread([this] { accept_loop(); });
}

LoopbackListener::~LoopbackListener() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        stopping_ = true;
    }
    // Joined before the socket is closed, so the loop never polls a closed descriptor.
    thread_.join();
    close(fd_);
}

void LoopbackListener::accept_loop() {
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            if (stopping_) return;
        }
        pollfd waiting{fd_, POLLIN, 0};
        // The 100 ms limit lets the loop look at stopping_ again when nobody connects.
        if (poll(&waiting, 1, 100) <= 0) continue;
        const int connection = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        // A connection that sends nothing keeps this time of acceptance as its last_byte, and is
        // still delivered, with empty bytes.
        Delivery delivery{{}, std::chrono::steady_clock::now()};
        char buffer[65536];
        for (;;) {
            pollfd reading{connection, POLLIN, 0};
            // A sender silent for 30 seconds counts as finished, and what it sent so far is
            // delivered.
            if (poll(&reading, 1, 30000) <= 0) break;
            const ssize_t n = read(connection, buffer, sizeof buffer);
            if (n <= 0) break;
            delivery.bytes.append(buffer, static_cast<std::size_t>(n));
            delivery.last_byte = std::chrono::steady_clock::now();
        }
        close(connection);
        {
            std::lock_guard<std::mutex> hold(mutex_);
            finished_.push_back(std::move(delivery));
        }
        ended_.notify_all();
    }
}

std::optional<std::string> LoopbackListener::next_connection(int seconds) {
    auto delivery = next_delivery(seconds);
    if (!delivery) return std::nullopt;
    return std::move(delivery->bytes);
}

std::optional<LoopbackListener::Delivery> LoopbackListener::next_delivery(int seconds) {
    std::unique_lock<std::mutex> hold(mutex_);
    // The condition also covers a delivery that finished before this call, which is returned
    // without waiting.
    if (!ended_.wait_for(hold, std::chrono::seconds(seconds), [this] { return !finished_.empty(); }))
        return std::nullopt;
    Delivery delivery = std::move(finished_.front());
    finished_.erase(finished_.begin());
    return delivery;
}

}  // namespace qel::testing

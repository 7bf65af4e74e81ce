#pragma once
// A listener on a loopback port that keeps what each connection sent: the
// device end of a socket printer queue.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qel::testing {

class LoopbackListener {
public:
    LoopbackListener();
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    std::uint16_t port() const { return port_; }
    // The bytes of the next connection that has ended, waiting up to
    // `seconds`; nothing when none ended by then.
    std::optional<std::string> next_connection(int seconds);

    // The same with the moment its last byte had come.
    struct Delivery {
        std::string bytes;
        std::chrono::steady_clock::time_point last_byte;
    };
    std::optional<Delivery> next_delivery(int seconds);

private:
    void accept_loop();
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::mutex mutex_;
    std::condition_variable ended_;
    std::vector<Delivery> finished_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace qel::testing

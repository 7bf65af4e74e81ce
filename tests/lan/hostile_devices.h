#pragma once
// Devices that try to lock the clinic out of the LAN server by holding its
// places, and a legitimate device whose every answer is timed meanwhile. The
// addresses are the caller's: loopback addresses, or addresses that stand for
// other machines in a network namespace.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "raw_client.h"

namespace qel::lan::test {

enum class Hostility {
    idle,       // connects and sends nothing
    slowloris,  // sends its request head a byte at a time, never ending it
};

// `per_address` connections from each address to `server_ip`:`port`, each
// reopened as soon as the server closes it, kept on a thread of their own
// until the object goes.
class HostileDevices {
public:
    HostileDevices(std::uint16_t port, std::string server_ip, std::vector<std::string> addresses, int per_address,
                   Hostility how, std::chrono::milliseconds trickle_every = std::chrono::seconds(1));
    ~HostileDevices();
    // Connections the server closed so far (and that were reopened).
    std::size_t closed() const { return closed_.load(); }

private:
    void keep_up();

    std::uint16_t port_;
    std::string server_ip_;
    Hostility how_;
    std::chrono::milliseconds trickle_every_;
    std::vector<std::string> sources_;  // one per connection
    std::vector<RawConnection> connections_;
    std::vector<std::size_t> sent_;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> closed_{0};
    std::thread worker_;
};

struct ClientRecord {
    int asked = 0;
    int wrong = 0;  // replies that were not the right answer
    std::string first_wrong;
    std::chrono::milliseconds slowest{0};
};

// A phone on `source` asking "/ping" and "/rpc" in turn every 200 ms for
// `length`, each on a new connection; the server must answer "/rpc" with
// "echo:" and its body.
ClientRecord legitimate_client(std::uint16_t port, const std::string& server_ip, const std::string& source,
                               std::chrono::milliseconds length);

// Runs a server with the command's own limits against 4 of `devices` with 16
// idle connections each (every place taken), then against all 10 trickling
// heads into 300 connections, each closed connection reopened at once. The
// server's own deadlines never pass within the test: only the places it gives
// up let the phone on `phone` in. Expects every answer of the phone within
// 1 s. Connections go to `server_ip`.
void expect_clinic_never_locked_out(const std::string& server_ip, const std::vector<std::string>& devices,
                                    const std::string& phone);

}  // namespace qel::lan::test

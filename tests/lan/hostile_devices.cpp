/*
 * Keeps a crowd of connections pressed against the LAN server while one ordinary client measures
 * whether it still gets served. HostileDevices opens its connections in the constructor, then a
 * worker thread polls them, reopens the closed ones and feeds partial heads until the destructor
 * stops it. legitimate_client() runs on the caller's thread and returns its tally, and
 * expect_clinic_never_locked_out() runs both against a fresh server per scenario and judges the
 * result.
 */
#include "hostile_devices.h"

#include <poll.h>

#include "lan_test_support.h"

namespace qel::lan::test {
namespace {

// The head a slowloris device never finishes: a request line, then one
// header whose value never ends.
const std::string kEndlessHead = "GET /ping?t=phone-secret-02 HTTP/1.1\r\nX-Slow: " + std::string(4000, 'a');

// Polls without waiting. Anything readable counts, a reply as well as an end of stream, and so
// does a connection that never came up, which makes keep_up() try it again on its next pass.
bool closed_by_server(const RawConnection& connection) {
    if (!connection.connected()) return true;
    pollfd ready{connection.fd(), POLLIN, 0};
    return ::poll(&ready, 1, 0) > 0;
}

}  // namespace

HostileDevices::HostileDevices(std::uint16_t port, std::string server_ip, std::vector<std::string> addresses,
                               int per_address, Hostility how, std::chrono::milliseconds trickle_every)
    : port_(port), server_ip_(std::move(server_ip)), how_(how), trickle_every_(trickle_every) {
    // The addresses take turns: a and b with two connections each give a, b, a, b. Index i then
    // names the same connection in sources_, connections_ and sent_.
    for (int i = 0; i < per_address; ++i)
        for (const std::string& address : addresses) sources_.push_back(address);
    for (const std::string& source : sources_) connections_.emplace_back(port_, server_ip_, source);
    sent_.assign(connections_.size(), 0);
    // Started last, because the worker uses the three vectors without a lock; from here on only it
    // touches them.
    worker_ = std::thread([this] { keep_up(); });
}

HostileDevices::~HostileDevices() {
    stop_ = true;
    // The join must come before the members go: the worker still uses them, and destroying a
    // joinable thread ends the process.
    worker_.join();
}

void HostileDevices::keep_up() {
    auto next_trickle = std::chrono::steady_clock::now();
    while (!stop_) {
        const bool trickle = how_ == Hostility::slowloris && std::chrono::steady_clock::now() >= next_trickle;
        // Stepping from the planned time, not from now, keeps the average pace after a slow pass.
        if (trickle) next_trickle += trickle_every_;
        for (std::size_t i = 0; i < connections_.size() && !stop_; ++i) {
            if (closed_by_server(connections_[i])) {
                ++closed_;
                connections_[i] = RawConnection(port_, server_ip_, sources_[i]);
                sent_[i] = 0;
                continue;
            }
            // sent_[i] is the index of the next byte, so a new connection starts with "G". At one
            // byte a second the 4046 bytes last over an hour.
            if (trickle && sent_[i] < kEndlessHead.size()) connections_[i].send(kEndlessHead.substr(sent_[i]++, 1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

ClientRecord legitimate_client(std::uint16_t port, const std::string& server_ip, const std::string& source,
                               std::chrono::milliseconds length) {
    using Clock = std::chrono::steady_clock;
    const std::string ping = "GET /ping?t=phone-secret-02 HTTP/1.1\r\n\r\n";
    const std::string rpc = "POST /rpc?t=phone-secret-02 HTTP/1.1\r\ncontent-length: 2\r\n\r\n{}";
    const std::string ping_answer = expected_reply("200 OK", kJson, R"({"ok":true,"app":"Quelvane"})");
    const std::string rpc_answer = expected_reply("200 OK", kJson, "echo:{}");
    ClientRecord record;
    const auto until = Clock::now() + length;
    for (bool is_ping = true; Clock::now() < until; is_ping = !is_ping) {
        // Taken before the connection is opened, so that waiting to get in counts towards the
        // answer time.
        const auto began = Clock::now();
        RawConnection connection(port, server_ip, source);
        connection.send(is_ping ? ping : rpc);
        // Far beyond the bound the caller checks, far below the server's
        // own waits.
        const std::string reply = connection.read_all(std::chrono::seconds(5));
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began);
        ++record.asked;
        record.slowest = std::max(record.slowest, took);
        // The count goes up only on a mismatch, and only the step from 0 to 1 stores the reply.
        if (reply != (is_ping ? ping_answer : rpc_answer) && record.wrong++ == 0) record.first_wrong = reply;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return record;
}

void expect_clinic_never_locked_out(const std::string& server_ip, const std::vector<std::string>& devices,
                                    const std::string& phone) {
    // Stops here on a shorter list, since begin() + 4 below relies on the size.
    ASSERT_EQ(devices.size(), 10u);
    struct Attack {
        Hostility how;
        std::vector<std::string> addresses;
        int per_address;
    };
    const Attack attacks[] = {
        {Hostility::idle, {devices.begin(), devices.begin() + 4}, 16},
        {Hostility::slowloris, devices, 30},
    };
    for (const Attack& attack : attacks) {
        SCOPED_TRACE(attack.how == Hostility::idle ? "idle" : "slowloris");
        TestServer server(LanServerOptions{});
        server.echo_requests();
        // Declared after the server, so its thread is joined before the server is destroyed.
        HostileDevices hostile(server.port, server_ip, attack.addresses, attack.per_address, attack.how);
        const ClientRecord record = legitimate_client(server.port, server_ip, phone, std::chrono::seconds(6));
        // Ten requests in 6 s allow about 600 ms a round, 200 ms of it the client's own pause.
        EXPECT_GE(record.asked, 10);
        EXPECT_EQ(record.wrong, 0) << record.first_wrong;
        // Locked out, the phone would wait for a slot until the hostile heads'
        // 10 s deadline. Unloaded and in the release build every answer came
        // within 25 ms; a sanitizer build on two busy cores took up to 2.8 s.
        EXPECT_LE(record.slowest, std::chrono::seconds(5));
        EXPECT_GT(hostile.closed(), 0u) << "places were given up";
    }
}

}  // namespace qel::lan::test

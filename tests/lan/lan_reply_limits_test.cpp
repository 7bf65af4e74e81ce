// Replies that their peers do not read: a peer that reads nothing and one
// that reads a trickle lose their connection in bounded time, while a peer
// that reads gets the whole reply.

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include "lan/lan_reply.h"
#include "lan_test_support.h"

namespace qel::lan::test {
namespace {

using Clock = std::chrono::steady_clock;

const std::string kRpc = "POST /rpc?t=phone-secret-02 HTTP/1.1\r\ncontent-length: 2\r\n\r\n{}";
// An answer far larger than every buffer between the two ends.
const std::string kLargeAnswer(30'000'000, 'a');

// A server answering every request with kLargeAnswer, and a client with a
// small receive buffer whose request is sent.
struct LargeReply {
    explicit LargeReply(LanServerOptions options) : server(std::move(options)) {
        server.app->on_event = [this](const nlohmann::json& e) {
            (void)lan_respond(server.state, e["id"].get<std::uint64_t>(), kLargeAnswer);
        };
        const int small = 64 * 1024;
        EXPECT_EQ(::setsockopt(client.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
        EXPECT_TRUE(client.connect_to(server.port));
        client.send(kRpc);
        EXPECT_EQ(server.app->event(0)["body"], "{}");
        asked = Clock::now();
    }

    // Reads `chunk` bytes every `pause` until the server ends the connection
    // (or `limit` passes); the bytes read and when it ended.
    std::pair<std::size_t, Clock::duration> read_slowly(std::size_t chunk, std::chrono::milliseconds pause,
                                                        std::chrono::seconds limit) {
        std::string buffer(chunk, '\0');
        std::size_t total = 0;
        while (Clock::now() - asked < limit) {
            std::size_t this_round = 0;
            while (this_round < chunk) {
                const ssize_t got = ::recv(client.fd(), buffer.data(), chunk - this_round, MSG_DONTWAIT);
                if (got == 0 || (got < 0 && errno != EAGAIN)) return {total, Clock::now() - asked};
                if (got < 0) break;
                this_round += static_cast<std::size_t>(got);
                total += static_cast<std::size_t>(got);
            }
            std::this_thread::sleep_for(pause);
        }
        return {total, Clock::now() - asked};
    }

    TestServer server;
    RawConnection client;
    Clock::time_point asked;
};

TEST(LanReplyLimitsTest, DeadlineGrowsWithTheReplyAtTheFloorRate) {
    const ReplyLimits limits{30s, 30s, 64 * 1024};
    const Clock::time_point began{};
    EXPECT_EQ(reply_deadline(began, 100, limits) - began, 30s);
    EXPECT_EQ(reply_deadline(began, 64 * 1024, limits) - began, 31s);
    EXPECT_EQ(reply_deadline(began, 30'000'000, limits) - began, 30s + 457s);
}

// With the command's own limits: the reply of a peer that reads nothing is
// given up once the buffers between the two ends are full and nothing more
// leaves for 30 s, however large the rest.
TEST(LanReplyLimitsTest, PeerThatReadsNothingIsDroppedWithinTheDefaultWait) {
    LargeReply reply{LanServerOptions{}};
    pollfd ended{reply.client.fd(), 0, 0};  // only an error or the end of the connection wakes it
    ASSERT_EQ(::poll(&ended, 1, 60'000), 1) << "still connected after 60 s";
    const auto took = Clock::now() - reply.asked;
    EXPECT_GE(took, 29s);
    EXPECT_LE(took, 35s);
}

TEST(LanReplyLimitsTest, PeerThatReadsATrickleIsDroppedAtTheDeadline) {
    auto options = test_options();
    options.send_timeout = 20s;  // each trickle is progress enough
    options.reply_deadline = 1s;
    options.reply_floor_rate = 10 << 20;  // 30 MB: one second plus two
    LargeReply reply{options};
    // 64 KiB every 200 ms would take the whole reply 90 s.
    const auto [read, took] = reply.read_slowly(64 * 1024, 200ms, 30s);
    EXPECT_LT(read, kLargeAnswer.size());
    EXPECT_GE(took, 2s);
    EXPECT_LE(took, 8s);
}

TEST(LanReplyLimitsTest, PeerThatReadsGetsTheWholeReply) {
    LargeReply reply{test_options()};
    EXPECT_EQ(reply.client.read_all(60s), expected_reply("200 OK", kJson, kLargeAnswer));
}

}  // namespace
}  // namespace qel::lan::test

// Peers that try to hoard the server: bodies without a good token, idle,
// trickling and reopening connections from one device, a peer that stops
// reading. Other loopback addresses stand for other devices on the LAN; every
// connection stays on 127.0.0.0/8.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "hostile_devices.h"
#include "lan/lan_live_connections.h"
#include "lan_test_support.h"

extern char** environ;

namespace qel::lan::test {
namespace {

const std::string kOk = expected_reply("200 OK", kJson, R"({"ok":true,"app":"Quelvane"})");
const std::string kBadToken = expected_reply("401 Unauthorized", kJson, R"({"ok":false,"reason":"BAD_TOKEN"})");
const std::string kPing = "GET /ping?t=phone-secret-02 HTTP/1.1\r\n\r\n";
const std::string kRpc = "POST /rpc?t=phone-secret-02 HTTP/1.1\r\ncontent-length: 2\r\n\r\n{}";
const std::string kRpcAnswer = expected_reply("200 OK", kJson, "echo:{}");

// The bound on each answer that another device waits for while one device
// misbehaves: far below the server's own waits (25 s and more), which a
// starved device would sit out, and above what a loaded two-core sanitizer
// run takes to answer beside a flood.
constexpr auto kAnswerWithin = 5s;

// Whether the server has closed (or reset) the connection.
bool closed_by_server(const RawConnection& connection) {
    pollfd ready{connection.fd(), POLLIN, 0};
    return ::poll(&ready, 1, 0) > 0;
}

std::string round_trip_from(std::uint16_t port, const std::string& source, const std::string& request,
                            std::chrono::milliseconds limit) {
    RawConnection connection(port, "127.0.0.1", source);
    if (!connection.connected()) return "<refused>";
    connection.send(request);
    return connection.read_all(limit);
}

// Places taken in order; `head` marks those whose request head came whole,
// `lingering` those whose reply is out.
struct Held {
    std::string peer;
    bool head = false;
    bool lingering = false;
};

struct Taken {
    std::vector<std::optional<LiveConnections::Slot>> slots;
    std::vector<SocketHandle> peers;  // the other end of each taken connection
};

// A connected pair of sockets: the place takes one end, the test keeps the
// other and sees from it whether the place was given up.
std::pair<SocketHandle, SocketHandle> socket_pair() {
    int ends[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    return {SocketHandle(ends[0]), SocketHandle(ends[1])};
}

bool shut(const SocketHandle& other_end) {
    pollfd ready{other_end.get(), POLLIN, 0};
    return ::poll(&ready, 1, 0) > 0;
}

Taken take_all(LiveConnections& live, const std::vector<Held>& held) {
    Taken taken;
    for (const Held& h : held) {
        auto [ours, theirs] = socket_pair();
        auto slot = live.take(h.peer, std::move(ours));
        EXPECT_TRUE(slot) << h.peer;
        if (slot && h.head) {
            EXPECT_TRUE(slot->head_complete());
        }
        if (slot && h.lingering) slot->reply_sent();
        taken.slots.push_back(std::move(slot));
        taken.peers.push_back(std::move(theirs));
    }
    return taken;
}

TEST(LanLiveConnectionsTest, CapsInAllAndPerPeer) {
    LiveConnections live({.in_all = 5, .per_peer = 2, .least_fair_share = 1});
    // Every place is being served, so none can be given up.
    Taken taken = take_all(live, {{"10.0.0.1", true}, {"10.0.0.1", true}, {"10.0.0.2", true}, {"", true}});
    auto [ours, theirs] = socket_pair();
    EXPECT_FALSE(live.take("10.0.0.1", std::move(ours))) << "the peer's share is used up";
    EXPECT_TRUE(shut(theirs)) << "and the connection closed";
    auto fifth = live.take("", SocketHandle());
    ASSERT_TRUE(fifth) << "an unreadable address is one more peer";
    EXPECT_TRUE(fifth->head_complete());
    EXPECT_FALSE(live.take("10.0.0.3", SocketHandle())) << "five in all";
    EXPECT_EQ(live.live_in_all(), 5u);
    taken.slots[0].reset();  // one of 10.0.0.1's
    EXPECT_EQ(live.live_in_all(), 4u);
    EXPECT_TRUE(live.take("10.0.0.1", SocketHandle()));
}

TEST(LanLiveConnectionsTest, WhosePlaceANewcomerTakes) {
    struct Case {
        const char* what;
        std::vector<Held> held;  // in order of arrival: every place taken
        std::string newcomer;
        int given_up;  // index into held, or -1: the newcomer is closed
    };
    // Four places, at most three from one address; the fair share is never
    // below 1 here.
    const Case cases[] = {
        {"the head that waited longest", {{"a"}, {"b"}, {"c"}, {"d"}}, "e", 0},
        {"never a head that came", {{"a", true}, {"b"}, {"c"}, {"d"}}, "e", 1},
        {"none while all are served", {{"a", true}, {"b", true}, {"c", true}, {"d", true}}, "e", -1},
        {"first one that lingers after its reply", {{"a"}, {"b", true}, {"c", true, true}, {"d"}}, "e", 2},
        {"first an address over its share", {{"a"}, {"b"}, {"b"}, {"b"}}, "e", 1},
        {"an address at its share takes only above it", {{"a"}, {"a"}, {"b"}, {"b"}}, "a", -1},
        {"... and from the one above it", {{"b"}, {"a"}, {"b"}, {"b"}}, "a", 0},
        {"a device at its cap makes room from its own lingering", {{"x", true}, {"a", true, true}, {"a"}, {"a"}}, "a", 1},
        {"... and only from its own", {{"x", true, true}, {"a", true}, {"a"}, {"a"}}, "a", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LiveConnections live({.in_all = 4, .per_peer = 3, .least_fair_share = 1});
        Taken taken = take_all(live, c.held);
        auto newcomer = live.take(c.newcomer, SocketHandle());
        EXPECT_EQ(newcomer.has_value(), c.given_up >= 0);
        for (std::size_t i = 0; i < c.held.size(); ++i)
            EXPECT_EQ(shut(taken.peers[i]), static_cast<int>(i) == c.given_up) << i;
        if (c.given_up >= 0) {
            EXPECT_FALSE(taken.slots[c.given_up]->head_complete()) << "the given-up connection is not served";
            taken.slots[c.given_up].reset();
            EXPECT_EQ(live.live_in_all(), 4u) << "its release does not count twice";
        }
    }
}

TEST(LanLiveConnectionsTest, FairShareNeverFallsBelowItsLeast) {
    // Eight places among five addresses would give each one; the share is
    // held at two, so only "c", with three, is over it and gives up the head
    // of its that waited longest.
    LiveConnections live({.in_all = 8, .per_peer = 4, .least_fair_share = 2});
    Taken taken = take_all(live, {{"a"}, {"b"}, {"c"}, {"d"}, {"a"}, {"b"}, {"c"}, {"c"}});
    auto newcomer = live.take("e", SocketHandle());
    EXPECT_TRUE(newcomer);
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(shut(taken.peers[i]), i == 2) << i;
}

enum class Hoarding { idle, trickling, reopening };

// 64 connections from one address, kept the way `how` says on a thread of
// their own until the object goes.
class Hoarder {
public:
    Hoarder(std::uint16_t port, std::string source, Hoarding how) : port_(port), source_(std::move(source)) {
        for (int i = 0; i < 64; ++i) connections_.emplace_back(port_, "127.0.0.1", source_);
        worker_ = std::thread([this, how] { keep_up(how); });
    }
    ~Hoarder() {
        stop_ = true;
        worker_.join();
    }
    // How many closes by the server were seen so far (reopened connections
    // count again).
    std::size_t closed() const { return closed_.load(); }

private:
    void keep_up(Hoarding how) {
        std::vector<bool> gone(connections_.size(), false);
        while (!stop_) {
            for (std::size_t i = 0; i < connections_.size(); ++i) {
                if (gone[i]) continue;
                if (how == Hoarding::trickling) connections_[i].send("a");
                if (!closed_by_server(connections_[i])) continue;
                ++closed_;
                if (how == Hoarding::reopening) connections_[i] = RawConnection(port_, "127.0.0.1", source_);
                else gone[i] = true;
            }
            std::this_thread::sleep_for(how == Hoarding::reopening ? 2ms : 50ms);
        }
    }

    std::uint16_t port_;
    std::string source_;
    std::vector<RawConnection> connections_;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> closed_{0};
    std::thread worker_;
};

TEST(LanPeerLimitsTest, OneDeviceCannotTakeEveryPlace) {
    for (const Hoarding how : {Hoarding::idle, Hoarding::trickling, Hoarding::reopening}) {
        SCOPED_TRACE(static_cast<int>(how));
        TestServer server;
        server.echo_requests();
        Hoarder hoarder(server.port, "127.0.0.2", how);
        // 16 are held; the server closes the other 48 at once.
        ASSERT_TRUE(eventually([&] { return hoarder.closed() >= 48; }));
        if (how != Hoarding::reopening) {
            std::this_thread::sleep_for(100ms);
            EXPECT_EQ(hoarder.closed(), 48u);
        }
        // Another device is answered, again and again, while they are held.
        for (int round = 0; round < 5; ++round) {
            EXPECT_EQ(round_trip_from(server.port, "127.0.0.3", kPing, kAnswerWithin), kOk) << round;
            EXPECT_EQ(round_trip_from(server.port, "127.0.0.3", kRpc, kAnswerWithin), kRpcAnswer) << round;
            std::this_thread::sleep_for(100ms);
        }
        // ... and so is the hoarding device's own 17th connection, once one
        // of its 16 is given back: here none is.
        EXPECT_TRUE(closed_without_reply(round_trip_from(server.port, "127.0.0.2", kPing, 5s)));
    }
}

TEST(LanPeerLimitsTest, FewDevicesCannotLockTheClinicOut) {
    std::vector<std::string> devices;
    for (int i = 2; i <= 11; ++i) devices.push_back("127.0.0." + std::to_string(i));
    expect_clinic_never_locked_out("127.0.0.1", devices, "127.0.0.20");
}

TEST(LanPeerLimitsTest, PeerThatStopsReadingIsDropped) {
    auto options = test_options();
    options.send_timeout = 200ms;
    options.live_limits.per_peer = 1;
    TestServer server(options);
    // An answer far larger than the socket buffers between the two ends.
    const std::string answer(8 << 20, 'a');
    server.app->on_event = [&](const nlohmann::json& e) {
        (void)lan_respond(server.state, e["id"].get<std::uint64_t>(), answer);
    };
    RawConnection stuck;
    const int small = 4096;
    ASSERT_EQ(::setsockopt(stuck.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.4", &source.sin_addr);
    ASSERT_EQ(::bind(stuck.fd(), reinterpret_cast<const sockaddr*>(&source), sizeof source), 0);
    ASSERT_TRUE(stuck.connect_to(server.port));
    stuck.send(kRpc);
    ASSERT_EQ(server.app->event(0)["body"], "{}");
    // The server gives up on the peer that reads nothing, and its one place
    // serves its next connection.
    EXPECT_TRUE(eventually([&] { return round_trip_from(server.port, "127.0.0.4", kPing, 5s) == kOk; }));
    const std::string partial = stuck.read_all(10s);
    EXPECT_TRUE(partial.starts_with("HTTP/1.1 200 OK\r\n"));
    EXPECT_LT(partial.size(), answer.size()) << "the reply was cut off";
}

// The server in a child process with the command's default limits.
class ChildServer {
public:
    ChildServer() {
        int to_child[2], from_child[2];
        if (::pipe2(to_child, O_CLOEXEC) != 0) return;
        if (::pipe2(from_child, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
        char* argv[] = {const_cast<char*>(QEL_LAN_SERVER_CHILD), const_cast<char*>(kPcToken), nullptr};
        if (posix_spawn(&pid_, QEL_LAN_SERVER_CHILD, &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(to_child[0]);
        ::close(from_child[1]);
        to_child_ = to_child[1];
        std::string line;
        char c;
        while (::read(from_child[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(from_child[0]);
        port = static_cast<std::uint16_t>(std::atoi(line.c_str()));
    }
    ~ChildServer() {
        if (to_child_ >= 0) ::close(to_child_);  // the child stops at the end of its input
        if (pid_ <= 0) return;
        for (int i = 0; i < 500; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(10ms);
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }

    // The child's peak resident memory so far, in MiB.
    double peak_resident_mib() const { return status_mib("VmHWM:"); }
    // ... and its resident memory now.
    double resident_mib() const { return status_mib("VmRSS:"); }

    std::uint16_t port = 0;

private:
    double status_mib(std::string_view field) const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.starts_with(field)) return std::stod(line.substr(field.size())) / 1024;
        return -1;
    }

    pid_t pid_ = -1;
    int to_child_ = -1;
};

// Sends a request with a wrong token and a body of `body_bytes` bytes 0xFF,
// which are no UTF-8 at all; a connection the server closes unserved is
// tried again. The reply of the one that was served.
std::string send_flood(std::uint16_t port, const std::string& source, std::size_t body_bytes) {
    static const std::string chunk(1 << 20, '\xff');
    const std::string head =
        "POST /rpc HTTP/1.1\r\nx-qel-token: wrong-token-1\r\ncontent-length: " + std::to_string(body_bytes) + "\r\n\r\n";
    std::string reply;
    for (int attempt = 0; attempt < 2000; ++attempt) {
        RawConnection connection(port, "127.0.0.1", source);
        connection.send(head);
        for (std::size_t sent = 0; sent < body_bytes; sent += chunk.size())
            connection.send(std::string_view(chunk).substr(0, std::min(chunk.size(), body_bytes - sent)));
        reply = connection.read_all(60s);
        if (!closed_without_reply(reply)) return reply;
        std::this_thread::sleep_for(100ms);
    }
    return reply;
}

// The largest body the server accepts; a quarter of it under the address
// sanitizer, which would make the 4 GiB that pass here slow. Kept whole, even
// the quarter would take the server far past the bound below.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kFloodBodyBytes = 8 << 20;
#else
constexpr std::size_t kFloodBodyBytes = 32 << 20;
#endif

TEST(LanPeerLimitsTest, BodiesWithoutAGoodTokenAreNotKept) {
    const std::string ping = std::string("GET /ping HTTP/1.1\r\nx-qel-token: ") + kPcToken + "\r\n\r\n";
    ChildServer server;
    ASSERT_NE(server.port, 0);
    // 64 connections from one device, and then 64 from four devices: every
    // place taken at once.
    for (const int devices : {1, 4}) {
        SCOPED_TRACE(devices);
        std::atomic<bool> flooding{true};
        std::thread probe([&] {
            // Another device is answered throughout, unless every place is
            // taken.
            while (devices == 1 && flooding) {
                EXPECT_EQ(round_trip_from(server.port, "127.0.0.9", ping, kAnswerWithin), kOk);
                std::this_thread::sleep_for(50ms);
            }
        });
        std::vector<std::thread> flood;
        std::mutex mutex;
        std::vector<std::string> replies;
        for (int i = 0; i < 64; ++i)
            flood.emplace_back([&, i] {
                // The flood goes at the lowest priority, so that a busy test
                // machine delays the probe through the server, not through
                // the test's own sending.
                (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 19);
                const std::string source = "127.0.0." + std::to_string(2 + i % devices);
                std::string reply = send_flood(server.port, source, kFloodBodyBytes);
                std::lock_guard<std::mutex> hold(mutex);
                replies.push_back(std::move(reply));
            });
        for (auto& t : flood) t.join();
        flooding = false;
        probe.join();
        // Each body was read to its end before the refusal.
        for (const std::string& reply : replies) EXPECT_EQ(reply, kBadToken);
        EXPECT_LT(server.peak_resident_mib(), 300.0);
        EXPECT_EQ(round_trip_from(server.port, "127.0.0.9", ping, kAnswerWithin), kOk);
    }
}

// The sanitizers put an allocator of their own in place of the system's,
// whose giving back is what this checks: the test runs in the release build.
TEST(LanPeerLimitsTest, MemoryOfKeptBodiesComesBack) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "measured in the release build only";
#endif
    const std::string ping = std::string("GET /ping HTTP/1.1\r\nx-qel-token: ") + kPcToken + "\r\n\r\n";
    const std::string head = std::string("POST /rpc HTTP/1.1\r\nx-qel-token: ") + kPcToken +
                             "\r\ncontent-length: " + std::to_string(kFloodBodyBytes) + "\r\n\r\n";
    const std::string body(kFloodBodyBytes, 'a');
    // The child has no front end: each kept body is handed on, refused and
    // answered with 500.
    const std::string refused = expected_reply("500 Internal Server Error", kJson, R"({"ok":false})");
    ChildServer server;
    ASSERT_NE(server.port, 0);
    ASSERT_EQ(round_trip_from(server.port, "127.0.0.9", ping, kAnswerWithin), kOk);
    const double idle = server.resident_mib();
    const auto upload = [&](int device) {
        RawConnection connection(server.port, "127.0.0.1", "127.0.0." + std::to_string(2 + device % 8));
        connection.send(head);
        connection.send(body);
        return connection.read_all(60s);
    };
    for (const int parallel : {1, 16}) {
        SCOPED_TRACE(parallel);
        for (int round = 0; round < (parallel == 1 ? 10 : 3); ++round) {
            std::vector<std::future<std::string>> replies;
            for (int i = 0; i < parallel; ++i) replies.push_back(std::async(std::launch::async, upload, i));
            for (auto& reply : replies) EXPECT_EQ(reply.get(), refused);
        }
        // The server's workers close their connections just after the
        // replies: give them the moment that takes.
        EXPECT_TRUE(eventually([&] { return server.resident_mib() < idle + 20; }))
            << server.resident_mib() << " MiB after, " << idle << " MiB idle, peak " << server.peak_resident_mib();
    }
}

}  // namespace
}  // namespace qel::lan::test

// The LAN server on Winsock under wine: the real server on 127.0.0.1
// answering /ping and /rpc, a stop that frees the port and ends every
// worker, a second listener on a port held already refused, and the
// connection calls the server's limits rest on.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "lan_test_support.h"
#include "platform/lan_socket.h"

namespace qel::lan::test {
namespace {

const std::string kPingOk = expected_reply("200 OK", kJson, R"({"ok":true,"app":"Quelvane"})");

TEST(LanServerWindows, AnswersPingWithEitherToken) {
    TestServer server;
    ASSERT_NE(server.port, 0);
    EXPECT_EQ(round_trip(server.port, "GET /ping HTTP/1.1\r\nx-qel-token: pc-Tok+en 01\r\n\r\n"), kPingOk);
    EXPECT_EQ(round_trip(server.port, "GET /ping?t=phone-secret-02 HTTP/1.1\r\n\r\n"), kPingOk);
    const std::string refused = round_trip(server.port, "GET /ping?t=wrong HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(refused.starts_with("HTTP/1.1 401 ")) << refused;
}

TEST(LanServerWindows, RpcBodyReachesThePageAndItsAnswerComesBack) {
    TestServer server;
    server.echo_requests();
    const std::string body = R"({"op":"list","kind":"owners"})";
    const std::string request = "POST /rpc HTTP/1.1\r\nx-qel-token: pc-Tok+en 01\r\nContent-Type: application/json\r\n"
                                "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    EXPECT_EQ(round_trip(server.port, request), expected_reply("200 OK", kJson, "echo:" + body));
    EXPECT_EQ(server.app->event_name(0), "lan://request");
}

TEST(LanServerWindows, StopFreesThePortForTheNextStart) {
    std::uint16_t port = 0;
    {
        TestServer first;
        port = first.port;
        ASSERT_NE(port, 0);
        EXPECT_EQ(round_trip(port, "GET /ping?t=phone-secret-02 HTTP/1.1\r\n\r\n"), kPingOk);
    }
    EXPECT_TRUE(eventually([&] { return connection_refused(port); }));
    TestServer again(test_options(), kPcToken, std::string(kPhoneToken), port);
    EXPECT_EQ(again.port, port);
    EXPECT_EQ(round_trip(port, "GET /ping?t=phone-secret-02 HTTP/1.1\r\n\r\n"), kPingOk);
}

TEST(LanServerWindows, SecondListenerOnAHeldPortIsRefused) {
    auto first = platform::listen_on_all_ipv4(0, 4);
    ASSERT_TRUE(first.has_value()) << first.error().error;
    const auto port = platform::bound_port(*first);
    ASSERT_TRUE(port.has_value());
    auto second = platform::listen_on_all_ipv4(*port, 4);
    ASSERT_FALSE(second.has_value());
    // Another socket's exclusive use of the port shows as WSAEACCES; a plain
    // conflict as WSAEADDRINUSE.
    EXPECT_TRUE(second.error().error == 10013 || second.error().error == 10048) << second.error().error;
}

// A listener and one connection to it, both ends at hand.
struct ConnectedPair {
    ConnectedPair() {
        auto made = platform::listen_on_all_ipv4(0, 4);
        EXPECT_TRUE(made.has_value());
        listener = std::move(*made);
        peer = RawConnection(platform::bound_port(listener).value_or(0));
        EXPECT_TRUE(peer.connected());
        auto accepted = platform::accept_connection(listener);
        EXPECT_TRUE(accepted.has_value());
        if (accepted) server = std::move(accepted->socket);
    }
    platform::SocketHandle listener;
    RawConnection peer;
    platform::SocketHandle server;
};

TEST(LanServerWindows, AcceptedConnectionKnowsItsPeer) {
    auto listener = platform::listen_on_all_ipv4(0, 4);
    ASSERT_TRUE(listener.has_value());
    RawConnection peer(platform::bound_port(*listener).value_or(0));
    ASSERT_TRUE(peer.connected());
    auto accepted = platform::accept_connection(*listener);
    ASSERT_TRUE(accepted.has_value());
    EXPECT_TRUE(accepted->peer_is_loopback);
    EXPECT_EQ(accepted->peer_ip, "127.0.0.1");
}

// The slot policy gives a connection's place to a newcomer while the
// connection's worker waits for its request: the wait must end.
TEST(LanServerWindows, ShutDownConnectionEndsAWaitingReceiveAndThePeerSeesTheEnd) {
    ConnectedPair pair;
    ASSERT_TRUE(pair.server);
    std::thread stopper([&] {
        std::this_thread::sleep_for(100ms);
        platform::shut_down_connection(pair.server);
    });
    char buffer[16];
    const auto began = std::chrono::steady_clock::now();
    const auto received = platform::receive_some(pair.server.get(), buffer, sizeof buffer, 20s);
    const auto waited = std::chrono::steady_clock::now() - began;
    stopper.join();
    EXPECT_TRUE(!received || *received == 0);
    EXPECT_LT(waited, 10s) << "the receive waited out its time instead of ending with the shut-down";
    EXPECT_EQ(pair.peer.read_all(5s), "");
}

TEST(LanServerWindows, ReceiveTakesWhatIsThereAndTimesOutOnSilence) {
    ConnectedPair pair;
    ASSERT_TRUE(pair.server);
    char buffer[16];
    EXPECT_FALSE(platform::receive_some(pair.server.get(), buffer, sizeof buffer, 100ms)) << "nothing sent yet";
    pair.peer.send("GET");
    const auto received = platform::receive_some(pair.server.get(), buffer, sizeof buffer, 5s);
    ASSERT_TRUE(received);
    EXPECT_EQ(std::string(buffer, *received), "GET");
    pair.peer.end_sending();
    EXPECT_EQ(platform::receive_some(pair.server.get(), buffer, sizeof buffer, 5s), std::optional<std::size_t>(0));
}

// A peer that reads nothing fills what the systems hold for it and then
// stops the sends: each gives up after its wait instead of blocking.
TEST(LanServerWindows, SendSomeGivesUpOnAPeerThatReadsNothing) {
    ConnectedPair pair;
    ASSERT_TRUE(pair.server);
    const std::string block(1 << 20, 'x');
    std::size_t taken = 0;
    std::optional<std::size_t> sent;
    do {
        sent = platform::send_some(pair.server.get(), block, 200ms);
        if (sent) {
            EXPECT_GE(*sent, 1u);
            taken += *sent;
        }
    } while (sent && taken < (256u << 20));
    EXPECT_FALSE(sent) << taken << " bytes taken without the peer reading";
}

TEST(LanServerWindows, SendSomeDeliversInOrder) {
    ConnectedPair pair;
    ASSERT_TRUE(pair.server);
    std::string text;
    for (int i = 0; i < 40000; ++i) text += std::to_string(i) + ",";
    std::string_view rest = text;
    while (!rest.empty()) {
        const auto sent = platform::send_some(pair.server.get(), rest, 5s);
        ASSERT_TRUE(sent);
        rest.remove_prefix(*sent);
    }
    pair.server.reset();
    EXPECT_EQ(pair.peer.read_all(10s), text);
}

// A reply given up is dropped at once. Windows makes the close of a socket
// with a zero linger a hard close (a reset, what is unsent dropped); wine
// keeps the setting but still closes politely, so here the setting and the
// connection's end are checked, not the reset.
TEST(LanServerWindows, AbortedConnectionClosesWithAZeroLinger) {
    ConnectedPair pair;
    ASSERT_TRUE(pair.server);
    ASSERT_TRUE(platform::send_some(pair.server.get(), "partial", 1s));
    platform::abort_connection(pair.server);
    ::linger set{};
    int size = sizeof set;
    ASSERT_EQ(::getsockopt(static_cast<SOCKET>(pair.server.get()), SOL_SOCKET, SO_LINGER, reinterpret_cast<char*>(&set),
                           &size), 0);
    EXPECT_EQ(set.l_onoff, 1);
    EXPECT_EQ(set.l_linger, 0);
    pair.server.reset();
    const std::string got = pair.peer.read_all(5s);
    EXPECT_TRUE(got.empty() || got == "partial") << got;
}

// The pool of workers: after a stop, none is left waiting for a connection.
TEST(LanServerWindows, StopEndsEveryWorker) {
    auto running = std::make_shared<std::atomic<int>>(0);
    auto options = test_options();
    options.start_thread = [running](std::move_only_function<void()> body) -> std::expected<void, std::string> {
        running->fetch_add(1);
        auto started = start_detached_thread([running, body = std::move(body)]() mutable {
            body();
            running->fetch_sub(1);
        });
        if (!started) running->fetch_sub(1);
        return started;
    };
    {
        TestServer server(options);
        std::vector<RawConnection> slow;
        for (int i = 0; i < 6; ++i) {
            slow.emplace_back(server.port);
            slow.back().send("G");
        }
        EXPECT_EQ(round_trip(server.port, "GET /ping?t=phone-secret-02 HTTP/1.1\r\n\r\n"), kPingOk);
        EXPECT_TRUE(eventually([&] { return running->load() > 6; })) << running->load();
        slow.clear();
        ASSERT_TRUE(lan_stop(server.state));
    }
    EXPECT_TRUE(eventually([&] { return running->load() == 0; })) << running->load() << " workers left";
}

TEST(LanServerWindows, ShutDownListenerEndsAWaitingAccept) {
    auto listener = platform::listen_on_all_ipv4(0, 4);
    ASSERT_TRUE(listener.has_value());
    std::thread stopper([&] {
        std::this_thread::sleep_for(100ms);
        platform::shut_down_listener(*listener);
    });
    auto accepted = platform::accept_connection(*listener);
    stopper.join();
    ASSERT_FALSE(accepted.has_value());
    EXPECT_EQ(accepted.error().error, WSAESHUTDOWN);
}

TEST(LanServerWindows, ListenerIsNotInheritedByChildPrograms) {
    auto listener = platform::listen_on_all_ipv4(0, 4);
    ASSERT_TRUE(listener.has_value());
    DWORD flags = 0;
    ASSERT_TRUE(::GetHandleInformation(reinterpret_cast<HANDLE>(static_cast<SOCKET>(listener->get())), &flags));
    EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
}

}  // namespace
}  // namespace qel::lan::test

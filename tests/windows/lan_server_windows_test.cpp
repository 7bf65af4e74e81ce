// The LAN server on Winsock under wine: the real server on 127.0.0.1
// answering /ping and /rpc, a stop that frees the port, and a second
// listener on a port held already refused.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <thread>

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

// Winsock takes the send time-out as milliseconds in a DWORD (not the
// timeval of Linux). Wine keeps the value but does not end a blocked send
// when it passes, so what a stuck peer does to a send is not shown here.
TEST(LanServerWindows, SendTimeoutIsSetInMilliseconds) {
    auto listener = platform::listen_on_all_ipv4(0, 4);
    ASSERT_TRUE(listener.has_value());
    const auto port = platform::bound_port(*listener);
    ASSERT_TRUE(port.has_value());
    RawConnection peer(*port);
    ASSERT_TRUE(peer.connected());
    auto accepted = platform::accept_connection(*listener);
    ASSERT_TRUE(accepted.has_value());
    EXPECT_TRUE(accepted->peer_is_loopback);
    EXPECT_EQ(accepted->peer_ip, "127.0.0.1");
    platform::set_send_timeout(accepted->socket, std::chrono::milliseconds(1500));
    DWORD limit = 0;
    int size = sizeof limit;
    ASSERT_EQ(::getsockopt(static_cast<SOCKET>(accepted->socket.get()), SOL_SOCKET, SO_SNDTIMEO,
                           reinterpret_cast<char*>(&limit), &size), 0);
    EXPECT_EQ(limit, 1500u);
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

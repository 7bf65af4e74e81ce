#include "platform/lan_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <climits>
#include <mutex>
#include <set>

#include "platform/windows/winsock_session.h"

namespace qel::platform {
namespace {

// What a lingering close reads and drops at most before it closes anyway.
constexpr std::size_t kLingerDropLimit = 64 * 1024;
// How long an accept waits at a time before it looks whether its listener
// was shut down: Winsock has no shutdown that wakes a blocked accept.
constexpr int kAcceptSliceMs = 50;

SocketFailure last_failure() { return SocketFailure{::WSAGetLastError()}; }

// The listeners shut down and not yet closed.
std::mutex shut_down_mutex;
std::set<NativeSocket> shut_down_listeners;

bool is_shut_down(NativeSocket listener) {
    std::lock_guard<std::mutex> hold(shut_down_mutex);
    return shut_down_listeners.contains(listener);
}

SOCKET raw(const SocketHandle& socket) { return static_cast<SOCKET>(socket.get()); }

// A new TCP socket that no child process inherits.
SocketHandle new_tcp_socket() {
    if (!windows::winsock_started()) return SocketHandle();
    const SOCKET socket = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    return socket == INVALID_SOCKET ? SocketHandle() : SocketHandle(static_cast<NativeSocket>(socket));
}

}  // namespace

void close_socket(NativeSocket socket) {
    {
        std::lock_guard<std::mutex> hold(shut_down_mutex);
        shut_down_listeners.erase(socket);
    }
    ::closesocket(static_cast<SOCKET>(socket));
}

std::expected<SocketHandle, SocketFailure> listen_on_all_ipv4(std::uint16_t port, int backlog) {
    SocketHandle socket = new_tcp_socket();
    if (!socket) return std::unexpected(last_failure());
    // No other program may take the port while the server holds it, nor
    // listen beside it.
    const BOOL on = TRUE;
    if (::setsockopt(raw(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on) != 0)
        return std::unexpected(last_failure());
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    if (::bind(raw(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return std::unexpected(last_failure());
    if (::listen(raw(socket), backlog) != 0) return std::unexpected(last_failure());
    return socket;
}

std::expected<std::uint16_t, SocketFailure> bound_port(const SocketHandle& listener) {
    sockaddr_storage address{};
    int length = sizeof address;
    if (::getsockname(raw(listener), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return std::unexpected(last_failure());
    if (address.ss_family != AF_INET) return std::unexpected(SocketFailure{WSAEAFNOSUPPORT});
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
}

void shut_down_listener(const SocketHandle& listener) {
    // The accept in progress sees the mark within one slice and returns; the
    // listener closes with its last owner.
    std::lock_guard<std::mutex> hold(shut_down_mutex);
    shut_down_listeners.insert(listener.get());
}

std::expected<AcceptedConnection, SocketFailure> accept_connection(const SocketHandle& listener) {
    for (;;) {
        if (is_shut_down(listener.get())) return std::unexpected(SocketFailure{WSAESHUTDOWN});
        WSAPOLLFD ready{raw(listener), POLLRDNORM, 0};
        const int polled = ::WSAPoll(&ready, 1, kAcceptSliceMs);
        if (polled < 0) return std::unexpected(last_failure());
        if (polled > 0) break;
    }
    if (is_shut_down(listener.get())) return std::unexpected(SocketFailure{WSAESHUTDOWN});
    sockaddr_storage address{};
    int length = sizeof address;
    const SOCKET accepted_socket = ::accept(raw(listener), reinterpret_cast<sockaddr*>(&address), &length);
    if (accepted_socket == INVALID_SOCKET) return std::unexpected(last_failure());
    AcceptedConnection accepted{SocketHandle(static_cast<NativeSocket>(accepted_socket)), std::nullopt, false};
    // An accepted socket takes the listener's settings; said again, so that
    // no child process can hold the connection open.
    ::SetHandleInformation(reinterpret_cast<HANDLE>(accepted_socket), HANDLE_FLAG_INHERIT, 0);
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET && length >= static_cast<int>(sizeof(sockaddr_in))) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        if (::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text)) accepted.peer_ip = text;
        accepted.peer_is_loopback = (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
    } else if (address.ss_family == AF_INET6 && length >= static_cast<int>(sizeof(sockaddr_in6))) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        if (::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text)) accepted.peer_ip = text;
        accepted.peer_is_loopback = IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr);
    }
    return accepted;
}

std::expected<SocketHandle, SocketFailure> duplicate_socket(const SocketHandle& socket) {
    WSAPROTOCOL_INFOW info{};
    if (::WSADuplicateSocketW(raw(socket), ::GetCurrentProcessId(), &info) != 0)
        return std::unexpected(last_failure());
    const SOCKET copy = ::WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, &info, 0,
                                     WSA_FLAG_NO_HANDLE_INHERIT);
    if (copy == INVALID_SOCKET) return std::unexpected(last_failure());
    return SocketHandle(static_cast<NativeSocket>(copy));
}

std::optional<std::size_t> receive_some(NativeSocket socket, char* buffer, std::size_t size,
                                        std::chrono::milliseconds wait) {
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + wait;
    while (true) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        WSAPOLLFD ready{static_cast<SOCKET>(socket), POLLRDNORM, 0};
        const int polled = ::WSAPoll(&ready, 1, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
        if (polled == 0) return std::nullopt;  // time-out
        if (polled < 0) return std::nullopt;
        const int received = ::recv(static_cast<SOCKET>(socket), buffer, static_cast<int>(std::min<std::size_t>(size, INT_MAX)), 0);
        if (received >= 0) return static_cast<std::size_t>(received);
        if (::WSAGetLastError() != WSAEWOULDBLOCK && ::WSAGetLastError() != WSAEINTR) return std::nullopt;
    }
}

void set_send_timeout(const SocketHandle& socket, std::chrono::milliseconds wait) {
    // Winsock takes the time-out as whole milliseconds in a DWORD.
    const DWORD limit = static_cast<DWORD>(std::clamp<long long>(wait.count(), 0, MAXDWORD));
    (void)::setsockopt(raw(socket), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
}

void finish_connection(const SocketHandle& socket, std::chrono::milliseconds linger) {
    if (::shutdown(raw(socket), SD_SEND) != 0) return;
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + linger;
    std::array<char, 4096> dropped{};
    for (std::size_t total = 0; total < kLingerDropLimit;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0) return;
        const auto got = receive_some(socket.get(), dropped.data(), dropped.size(), left);
        if (!got || *got == 0) return;  // time-out, failure or the peer's end
        total += *got;
    }
}

bool send_all(NativeSocket socket, std::string_view bytes) {
    while (!bytes.empty()) {
        const int chunk = static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX));
        const int sent = ::send(static_cast<SOCKET>(socket), bytes.data(), chunk, 0);
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

void touch_loopback_port(std::uint16_t port, std::chrono::milliseconds limit) {
    SocketHandle socket = new_tcp_socket();
    if (!socket) return;
    u_long non_blocking = 1;
    if (::ioctlsocket(raw(socket), FIONBIO, &non_blocking) != 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(raw(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return;
    if (::WSAGetLastError() != WSAEWOULDBLOCK) return;
    WSAPOLLFD ready{raw(socket), POLLWRNORM, 0};
    (void)::WSAPoll(&ready, 1, static_cast<int>(limit.count()));
}

}  // namespace qel::platform

#include "platform/lan_socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <set>

#include "platform/windows/winsock_session.h"

namespace qel::platform {
namespace {

using Clock = std::chrono::steady_clock;

// How long a wait on a socket lasts at a time before it looks whether the
// socket was shut down: Winsock has no shutdown that wakes a blocked accept,
// and does not promise that a connection's shutdown wakes a WSAPoll waiting
// on it from another thread.
constexpr int kWaitSliceMs = 50;
// The most one send hands over. A non-blocking send may take a buffer far
// beyond the send buffer in one go, and then a peer that reads nothing would
// look like one that takes everything.
constexpr std::size_t kSendChunkLimit = 64 * 1024;

SocketFailure last_failure() { return SocketFailure{::WSAGetLastError()}; }

// The sockets shut down and not yet closed: listeners and connections.
std::mutex shut_down_mutex;
std::set<NativeSocket> shut_down_sockets;

bool is_shut_down(NativeSocket socket) {
    std::lock_guard<std::mutex> hold(shut_down_mutex);
    return shut_down_sockets.contains(socket);
}

void mark_shut_down(NativeSocket socket) {
    std::lock_guard<std::mutex> hold(shut_down_mutex);
    shut_down_sockets.insert(socket);
}

SOCKET raw(const SocketHandle& socket) { return static_cast<SOCKET>(socket.get()); }

// Winsock has no per-call "don't wait" flag: the server's sockets are
// non-blocking for good, and every wait is a WSAPoll.
bool make_non_blocking(SOCKET socket) {
    u_long on = 1;
    return ::ioctlsocket(socket, FIONBIO, &on) == 0;
}

// A new TCP socket that no child process inherits.
SocketHandle new_tcp_socket() {
    if (!windows::winsock_started()) return SocketHandle();
    const SOCKET socket = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    return socket == INVALID_SOCKET ? SocketHandle() : SocketHandle(static_cast<NativeSocket>(socket));
}

enum class Ready { yes, time_out, shut_down, failed };

// Waits for `events` on the socket until `until` (nothing: for as long as
// it takes), in slices, ending early once the socket is marked shut down.
// A hang-up or an error counts as ready: the next call says which it was.
Ready wait_for(NativeSocket socket, SHORT events, std::optional<Clock::time_point> until) {
    while (true) {
        if (is_shut_down(socket)) return Ready::shut_down;
        long long slice = kWaitSliceMs;
        if (until) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now());
            if (left.count() <= 0) return Ready::time_out;
            slice = std::min<long long>(slice, left.count());
        }
        WSAPOLLFD ready{static_cast<SOCKET>(socket), events, 0};
        const int polled = ::WSAPoll(&ready, 1, static_cast<int>(slice));
        if (polled < 0) return Ready::failed;
        if (polled > 0) return Ready::yes;
    }
}

bool would_block() {
    const int error = ::WSAGetLastError();
    return error == WSAEWOULDBLOCK || error == WSAEINTR;
}

}  // namespace

void close_socket(NativeSocket socket) {
    {
        std::lock_guard<std::mutex> hold(shut_down_mutex);
        shut_down_sockets.erase(socket);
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
    // Connections are handed over as soon as they are made: Winsock has no
    // counterpart of Linux's deferred accept for a plain accept (only
    // AcceptEx with a first read, which is overlapped I/O this server does
    // not use).
    // Non-blocking, so that a worker that finds the waiting connection taken
    // by another goes back to its wait, where a shut-down reaches it, instead
    // of blocking in accept.
    if (!make_non_blocking(raw(socket))) return std::unexpected(last_failure());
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
    // Every accept in progress sees the mark within one slice and returns;
    // the listener closes with its last owner.
    mark_shut_down(listener.get());
}

std::expected<AcceptedConnection, SocketFailure> accept_connection(const SocketHandle& listener) {
    sockaddr_storage address{};
    int length = sizeof address;
    SOCKET accepted_socket = INVALID_SOCKET;
    while (accepted_socket == INVALID_SOCKET) {
        switch (wait_for(listener.get(), POLLRDNORM, std::nullopt)) {
            case Ready::yes: break;
            case Ready::shut_down: return std::unexpected(SocketFailure{WSAESHUTDOWN});
            case Ready::time_out:
            case Ready::failed: return std::unexpected(last_failure());
        }
        length = sizeof address;
        accepted_socket = ::accept(raw(listener), reinterpret_cast<sockaddr*>(&address), &length);
        // Another worker took the connection this one was woken for.
        if (accepted_socket == INVALID_SOCKET && !would_block()) return std::unexpected(last_failure());
    }
    AcceptedConnection accepted{SocketHandle(static_cast<NativeSocket>(accepted_socket)), std::nullopt, false};
    // An accepted socket takes the listener's settings; said again, so that
    // no child process can hold the connection open and no call on it waits
    // anywhere but in WSAPoll.
    ::SetHandleInformation(reinterpret_cast<HANDLE>(accepted_socket), HANDLE_FLAG_INHERIT, 0);
    if (!make_non_blocking(accepted_socket)) return std::unexpected(last_failure());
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

void shut_down_connection(const SocketHandle& socket) {
    // The mark ends a wait on the connection in another thread within one
    // slice; the shutdown tells the peer.
    mark_shut_down(socket.get());
    ::shutdown(raw(socket), SD_BOTH);
}

std::optional<std::size_t> receive_some(NativeSocket socket, char* buffer, std::size_t size,
                                        std::chrono::milliseconds wait) {
    const int most = static_cast<int>(std::min<std::size_t>(size, INT_MAX));
    const auto until = Clock::now() + wait;
    // The first try does not wait: a request usually comes with its
    // connection.
    while (true) {
        const int received = ::recv(static_cast<SOCKET>(socket), buffer, most, 0);
        if (received >= 0) return static_cast<std::size_t>(received);
        if (!would_block()) return std::nullopt;
        if (wait_for(socket, POLLRDNORM, until) != Ready::yes) return std::nullopt;
    }
}

bool shut_down_sending(const SocketHandle& socket) { return ::shutdown(raw(socket), SD_SEND) == 0; }

void abort_connection(const SocketHandle& socket) {
    // A zero linger makes closesocket (by the socket's owner) a hard close:
    // a reset, and what is unsent is dropped.
    const ::linger reset_on_close{1, 0};
    (void)::setsockopt(raw(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&reset_on_close),
                       sizeof reset_on_close);
}

std::optional<std::size_t> send_some(NativeSocket socket, std::string_view bytes, std::chrono::milliseconds wait) {
    const int chunk = static_cast<int>(std::min(bytes.size(), kSendChunkLimit));
    const auto until = Clock::now() + wait;
    // The first try does not wait: a small reply nearly always fits at once.
    while (true) {
        const int sent = ::send(static_cast<SOCKET>(socket), bytes.data(), chunk, 0);
        if (sent > 0) return static_cast<std::size_t>(sent);
        if (sent == 0 || !would_block()) return std::nullopt;
        if (wait_for(socket, POLLWRNORM, until) != Ready::yes) return std::nullopt;
    }
}

void touch_loopback_port(std::uint16_t port, std::chrono::milliseconds limit) {
    SocketHandle socket = new_tcp_socket();
    if (!socket) return;
    if (!make_non_blocking(raw(socket))) return;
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

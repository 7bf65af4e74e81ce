/*
 * Wraps the Linux socket calls of a small TCP server: opening an IPv4 listener, accepting peers,
 * and moving bytes with a time limit. Opening, port lookup and accepting report the errno value in
 * a SocketFailure. receive_some and send_some give only a byte count or nothing, so a time-out and
 * an error look alike to the caller. Both may handle just part of the data and are meant to be
 * called again for the rest. The shut-down functions leave the descriptor open; closing it is a
 * separate step.
 */
#include "platform/lan_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace qel::platform {

void close_socket(NativeSocket socket) { ::close(socket); }

// Port 0 lets the kernel choose a free port, which bound_port() then reads back.
std::expected<SocketHandle, SocketFailure> listen_on_all_ipv4(std::uint16_t port, int backlog) {
    SocketHandle socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) return std::unexpected(SocketFailure{errno});
    const int on = 1;
    // Has to come before bind to have an effect: it lets a restarted program take the port while
    // old connections still sit in TIME_WAIT.
    if (::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        return std::unexpected(SocketFailure{errno});
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return std::unexpected(SocketFailure{errno});
    // A connection is handed to accept once its first bytes have come (or
    // after about a second without any), so the worker that takes it finds
    // its request waiting instead of waiting for it in a second wake-up.
    const int defer_seconds = 1;
    (void)::setsockopt(socket.get(), IPPROTO_TCP, TCP_DEFER_ACCEPT, &defer_seconds, sizeof defer_seconds);
    if (::listen(socket.get(), backlog) != 0) return std::unexpected(SocketFailure{errno});
    return socket;
}

std::expected<std::uint16_t, SocketFailure> bound_port(const SocketHandle& listener) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return std::unexpected(SocketFailure{errno});
    // The cast below is valid only for an IPv4 address, so the family is checked first.
    if (address.ss_family != AF_INET) return std::unexpected(SocketFailure{EAFNOSUPPORT});
    // The port is stored in network byte order: 8080 is held as the bytes 1F 90 and must be
    // swapped on little-endian machines.
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
}

void shut_down_listener(const SocketHandle& listener) {
    // On Linux this ends the listening state: a blocked accept returns and
    // connections still queued are reset.
    ::shutdown(listener.get(), SHUT_RDWR);
}

std::expected<AcceptedConnection, SocketFailure> accept_connection(const SocketHandle& listener) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    // The close-on-exec flag is set in the same step, so a child started by another thread cannot
    // inherit the connection. An interrupted call is not retried here; the caller sees EINTR.
    const int fd = ::accept4(listener.get(), reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
    if (fd < 0) return std::unexpected(SocketFailure{errno});
    // The peer counts as unknown and not loopback until its address family has been recognised
    // below.
    AcceptedConnection accepted{SocketHandle(fd), std::nullopt, false};
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET && length >= sizeof(sockaddr_in)) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        if (::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text)) accepted.peer_ip = text;
        accepted.peer_is_loopback = (ntohl(v4.sin_addr.s_addr) >> 24) == 127;
    } else if (address.ss_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        if (::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text)) accepted.peer_ip = text;
        accepted.peer_is_loopback = IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr);
    }
    return accepted;
}

// Wakes a thread blocked on this connection. The descriptor number stays taken until the handle is
// closed, so that thread cannot end up on a newer socket with the same number.
void shut_down_connection(const SocketHandle& socket) { ::shutdown(socket.get(), SHUT_RDWR); }

std::optional<std::size_t> receive_some(NativeSocket fd, char* buffer, std::size_t size, std::chrono::milliseconds wait) {
    using Clock = std::chrono::steady_clock;
    // The first try does not wait: a request usually comes with its
    // connection, and a poll first would cost a call for nothing.
    const ssize_t at_once = ::recv(fd, buffer, size, MSG_DONTWAIT);
    // Zero is a result of its own: the peer has finished sending. Only errors and time-outs give
    // nullopt.
    if (at_once >= 0) return static_cast<std::size_t>(at_once);
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return std::nullopt;
    // The deadline is fixed once, so interrupted polls and repeated tries do not lengthen the
    // wait. With a wait of zero only the first try is made.
    const auto until = Clock::now() + wait;
    while (true) {
        // Rounded up because poll counts whole milliseconds: with 0.3 ms left it waits 1 ms, where
        // rounding down would give 0 and time out early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
        if (polled == 0) return std::nullopt;  // time-out
        if (polled < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        // poll also returns on a hang-up or a socket error; this call then tells which, by giving
        // 0 or failing.
        const ssize_t received = ::recv(fd, buffer, size, 0);
        if (received >= 0) return static_cast<std::size_t>(received);
        if (errno != EINTR && errno != EAGAIN) return std::nullopt;
    }
}

// Tells the peer that no more data follows, after what is already queued; its remaining bytes can
// still be received.
bool shut_down_sending(const SocketHandle& socket) { return ::shutdown(socket.get(), SHUT_WR) == 0; }

// Only sets the option. The later close then discards unsent data and resets the connection
// instead of ending it in the normal way.
void abort_connection(const SocketHandle& socket) {
    const linger reset_on_close{1, 0};
    (void)::setsockopt(socket.get(), SOL_SOCKET, SO_LINGER, &reset_on_close, sizeof reset_on_close);
}

std::optional<std::size_t> send_some(NativeSocket fd, std::string_view bytes, std::chrono::milliseconds wait) {
    using Clock = std::chrono::steady_clock;
    // May be less than `bytes`, and the kernel may take less still; the caller goes on from the
    // returned count.
    const std::size_t chunk = std::min<std::size_t>(bytes.size(), INT_MAX);
    // The first try does not wait: a small reply nearly always fits at once.
    const auto until = Clock::now() + wait;
    while (true) {
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE,
        // which ends the process by default.
        const ssize_t sent = ::send(fd, bytes.data(), chunk, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) return static_cast<std::size_t>(sent);
        // A count of 0 comes from empty `bytes` and gives nullopt like a failure; errno is not
        // consulted then, as a successful call does not set it.
        if (sent == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return std::nullopt;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd ready{fd, POLLOUT, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
        if (polled == 0) return std::nullopt;  // time-out
        // After an interruption, as after readiness, the loop tries to send again before it looks
        // at the time left.
        if (polled < 0 && errno != EINTR) return std::nullopt;
    }
}

void touch_loopback_port(std::uint16_t port, std::chrono::milliseconds limit) {
    SocketHandle socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return;
    // Only a connection still being set up is worth waiting for; any other error is final.
    if (errno != EINPROGRESS) return;
    // A pending connect reports POLLOUT when it succeeds, and a failure ends the poll as well.
    pollfd ready{socket.get(), POLLOUT, 0};
    (void)::poll(&ready, 1, static_cast<int>(limit.count()));
}

}  // namespace qel::platform

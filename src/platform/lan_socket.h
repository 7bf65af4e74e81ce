#pragma once
// The few socket operations the LAN server needs. No socket is inherited by
// a program the application starts (an inherited listener would keep the
// port bound after a stop), and no send can end the process when the peer
// has reset the connection (SIGPIPE on Linux).

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qel::platform {

// The system's own value for a socket: a descriptor on Linux, a SOCKET (an
// unsigned handle, not a file descriptor) on Windows.
#ifdef _WIN32
using NativeSocket = std::uintptr_t;
inline constexpr NativeSocket kNoSocket = ~NativeSocket{0};
#else
using NativeSocket = int;
inline constexpr NativeSocket kNoSocket = -1;
#endif

// Closes a socket the way its system wants (closesocket on Windows).
void close_socket(NativeSocket socket);

// An owned socket, closed with its owner.
class SocketHandle {
public:
    SocketHandle() = default;
    explicit SocketHandle(NativeSocket socket) : socket_(socket) {}
    SocketHandle(SocketHandle&& other) noexcept : socket_(std::exchange(other.socket_, kNoSocket)) {}
    SocketHandle& operator=(SocketHandle&& other) noexcept {
        if (this != &other) reset(std::exchange(other.socket_, kNoSocket));
        return *this;
    }
    SocketHandle(const SocketHandle&) = delete;
    SocketHandle& operator=(const SocketHandle&) = delete;
    ~SocketHandle() { reset(); }

    NativeSocket get() const { return socket_; }
    bool valid() const { return socket_ != kNoSocket; }
    explicit operator bool() const { return valid(); }
    void reset(NativeSocket socket = kNoSocket) {
        if (valid()) close_socket(socket_);
        socket_ = socket;
    }

private:
    NativeSocket socket_ = kNoSocket;
};

struct SocketFailure {
    int error;  // errno on Linux, the Winsock error code on Windows
};

// A listening IPv4 TCP socket on 0.0.0.0 at `port` (0: the system chooses),
// with SO_REUSEADDR so that a restart on the same port succeeds at once while
// the connections of the last start wait out their TIME_WAIT. Where the
// system can, a connection is accepted only once it has sent something or
// about a second has passed.
std::expected<SocketHandle, SocketFailure> listen_on_all_ipv4(std::uint16_t port, int backlog);
std::expected<std::uint16_t, SocketFailure> bound_port(const SocketHandle& listener);

// Wakes an accept blocked on `listener` and refuses connections from now on.
void shut_down_listener(const SocketHandle& listener);

struct AcceptedConnection {
    SocketHandle socket;
    std::optional<std::string> peer_ip;  // nothing when the address cannot be read
    bool peer_is_loopback = false;       // 127.0.0.0/8 or ::1
};
std::expected<AcceptedConnection, SocketFailure> accept_connection(const SocketHandle& listener);

// Ends both directions of a connection at once: a thread waiting on it wakes
// and finds its end, and the peer sees the connection close. The socket stays
// open until its owner closes it.
void shut_down_connection(const SocketHandle& socket);

// Waits at most `wait` for bytes and receives up to `size` of them.
// Returns the count (0: the peer ended its stream) or nothing on a failure or
// time-out.
std::optional<std::size_t> receive_some(NativeSocket socket, char* buffer, std::size_t size, std::chrono::milliseconds wait);

// Ends the sending side only: the peer reads what was sent, then the end of
// the stream. False when the system refused.
bool shut_down_sending(const SocketHandle& socket);

// Ends the connection after its reply without a reset: the sending side is
// shut (the peer reads the whole reply, then its end), and what the peer
// still sends is read and dropped for at most `linger` before the socket is
// closed. Closing with unread bytes would reset the connection, and a peer
// may then lose the tail of the reply it was still reading.
void finish_connection(const SocketHandle& socket, std::chrono::milliseconds linger);

// Makes the connection's close reset it at once, dropping whatever is still
// unsent, instead of leaving the system sending it on after the close.
void abort_connection(const SocketHandle& socket);

// Waits at most `wait` for room in the connection's send buffer and sends as
// much of `bytes` as fits. Returns the count taken (at least 1), or nothing
// on a failure or when no byte was taken within `wait`.
std::optional<std::size_t> send_some(NativeSocket socket, std::string_view bytes, std::chrono::milliseconds wait);

// Connects to 127.0.0.1:port, waiting at most `limit`, and closes the
// connection at once. Failures are of no interest to the caller.
void touch_loopback_port(std::uint16_t port, std::chrono::milliseconds limit);

}  // namespace qel::platform

/*
 * Opens TCP client sockets, sends bytes as given and gathers the answer into one string, over
 * Winsock or the POSIX calls. The platform block at the top hides their differences, so the code
 * below it is written once. A descriptor of -1 marks a connection that could not be opened, was
 * reset or was moved from, and round_trip and connection_refused read that mark through
 * connected(). Trouble while reading shows as a marker such as <reset> after the bytes already
 * received.
 */
#include "raw_client.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <utility>

namespace qel::lan::test {
namespace {

// The few calls that differ between Linux sockets and Winsock. A Winsock
// SOCKET is kept in the int: its value is a handle, which fits 32 bits.
#ifdef _WIN32
int new_socket() {
    // A static local, so Winsock is started once per process, before the first socket is made; no
    // socket call works without it.
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) return -1;
    const SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    return s == INVALID_SOCKET ? -1 : static_cast<int>(s);
}
void close_socket(int fd) { ::closesocket(static_cast<SOCKET>(fd)); }
int wait_readable(int fd, int ms) {
    WSAPOLLFD ready{static_cast<SOCKET>(fd), POLLRDNORM, 0};
    return ::WSAPoll(&ready, 1, ms);
}
bool last_was_reset() { return ::WSAGetLastError() == WSAECONNRESET; }
constexpr int kNoSignal = 0;
constexpr int kShutWrite = SD_SEND;
#else
int new_socket() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }
void close_socket(int fd) { ::close(fd); }
int wait_readable(int fd, int ms) {
    pollfd ready{fd, POLLIN, 0};
    return ::poll(&ready, 1, ms);
}
bool last_was_reset() { return errno == ECONNRESET; }
// Sending to a connection the peer has closed would otherwise raise SIGPIPE and end the test
// process; with this flag send just fails.
constexpr int kNoSignal = MSG_NOSIGNAL;
constexpr int kShutWrite = SHUT_WR;
#endif

sockaddr_in ipv4(const std::string& ip, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, ip.c_str(), &address.sin_addr);
    return address;
}

}  // namespace

RawConnection::RawConnection(std::uint16_t port, const std::string& ip, const std::optional<std::string>& source_ip) {
    fd_ = new_socket();
    if (fd_ < 0) return;
    if (source_ip) {
        // Port 0 lets the system pick the source port, so only the address is fixed.
        const sockaddr_in source = ipv4(*source_ip, 0);
        if (::bind(fd_, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0) {
            close_socket(std::exchange(fd_, -1));
            return;
        }
    }
    const sockaddr_in address = ipv4(ip, port);
    // exchange leaves -1 behind, so connected() is false and the destructor does not close the
    // descriptor again.
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) close_socket(std::exchange(fd_, -1));
}

RawConnection::RawConnection() : fd_(new_socket()) {}

bool RawConnection::connect_to(std::uint16_t port, const std::string& ip) {
    const sockaddr_in address = ipv4(ip, port);
    return ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

RawConnection::RawConnection(RawConnection&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

RawConnection& RawConnection::operator=(RawConnection&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) close_socket(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

RawConnection::~RawConnection() {
    if (fd_ >= 0) close_socket(fd_);
}

void RawConnection::send(std::string_view bytes) {
    // send may take only part of the bytes, so the rest is offered again. An error ends the loop
    // without a report.
    while (!bytes.empty()) {
        const auto sent = ::send(fd_, bytes.data(), bytes.size(), kNoSignal);
        if (sent <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

void RawConnection::end_sending() { ::shutdown(fd_, kShutWrite); }

std::string RawConnection::read_all(std::chrono::milliseconds limit) {
    std::string reply;
    // One deadline for the whole reply: the time left is worked out anew each round, so a server
    // that trickles bytes cannot extend it.
    const auto until = std::chrono::steady_clock::now() + limit;
    char buffer[65536];
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return reply + "<client gave up waiting>";
        if (wait_readable(fd_, static_cast<int>(left.count())) <= 0) continue;
        const auto got = ::recv(fd_, buffer, sizeof buffer, 0);
        if (got == 0) return reply;
        // The error code belongs to the latest socket call, so nothing may come between recv and
        // this line.
        if (got < 0) return last_was_reset() ? reply + "<reset>" : reply + "<error>";
        reply.append(buffer, static_cast<std::size_t>(got));
    }
}

void RawConnection::reset() {
    // Linger switched on with zero seconds makes close drop unsent data and send a reset.
    const linger abort_on_close{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort_on_close), sizeof abort_on_close);
    close_socket(std::exchange(fd_, -1));
}

std::string round_trip(std::uint16_t port, std::string_view request, bool end_sending) {
    RawConnection connection(port);
    if (!connection.connected()) return "<refused>";
    connection.send(request);
    if (end_sending) connection.end_sending();
    return connection.read_all();
}

std::string expected_reply(std::string_view status, std::string_view content_type, std::string_view body) {
    std::string reply = "HTTP/1.1 " + std::string(status) + "\r\n";
    reply += "Content-Type: " + std::string(content_type) + "\r\n";
    // The length counts bytes, not characters: a body of one "ä" in UTF-8 gives 2.
    reply += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    reply +=
        "Connection: close\r\n"
        "Cache-Control: no-store\r\n"
        "Access-Control-Allow-Origin: *\r\n"
        "Access-Control-Allow-Methods: POST, OPTIONS\r\n"
        "Access-Control-Allow-Headers: content-type, x-qel-token\r\n"
        "\r\n";
    reply += body;
    return reply;
}

bool connection_refused(std::uint16_t port) {
    RawConnection connection(port);
    return !connection.connected();
}

}  // namespace qel::lan::test

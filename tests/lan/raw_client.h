#pragma once
// A raw TCP client for the LAN server's tests: exact bytes out, exact bytes
// back, loopback only.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qel::lan::test {

// An open client connection, closed with the object.
class RawConnection {
public:
    // Connects to `ip`:`port`, from `source_ip` when given.
    RawConnection(std::uint16_t port, const std::string& ip = "127.0.0.1",
                  const std::optional<std::string>& source_ip = std::nullopt);
    // A socket made now and connected later with connect_to.
    RawConnection();
    bool connect_to(std::uint16_t port, const std::string& ip = "127.0.0.1");
    RawConnection(RawConnection&& other) noexcept;
    RawConnection& operator=(RawConnection&& other) noexcept;
    RawConnection(const RawConnection&) = delete;
    ~RawConnection();

    bool connected() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void send(std::string_view bytes);
    void end_sending();  // shutdown of the write side: the server sees the end of the stream
    // Everything until the server closes (or `limit` passes: a guard against
    // hanging, not a timing check).
    std::string read_all(std::chrono::milliseconds limit = std::chrono::seconds(30));
    // Resets the connection instead of closing it politely.
    void reset();

private:
    int fd_ = -1;
};

// One request, whole reply.
std::string round_trip(std::uint16_t port, std::string_view request, bool end_sending = false);

// The reply the server must send, written out as the protocol fixes it.
std::string expected_reply(std::string_view status, std::string_view content_type, std::string_view body);
inline constexpr std::string_view kJson = "application/json; charset=utf-8";

// Whether a connection to 127.0.0.1:port is refused.
bool connection_refused(std::uint16_t port);

}  // namespace qel::lan::test

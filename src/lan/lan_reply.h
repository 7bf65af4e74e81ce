#pragma once
// Every reply of the LAN server: one status line, one fixed block of headers
// (with the CORS headers that browsers on phones need) and the body. The
// connection is closed after it.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/lan_socket.h"

namespace qel::lan {

inline constexpr std::string_view kJsonType = "application/json; charset=utf-8";
inline constexpr std::string_view kHtmlType = "text/html; charset=utf-8";

// The whole vocabulary of replies besides the front end's answers and the
// phone page.
struct LanReply {
    std::string_view status;
    std::string_view content_type;
    std::string_view body;
};
inline constexpr LanReply kPingReply{"200 OK", kJsonType, R"({"ok":true,"app":"Quelvane"})"};
inline constexpr LanReply kPreflightReply{"204 No Content", kJsonType, ""};
inline constexpr LanReply kBadRequestReply{"400 Bad Request", kJsonType, R"({"ok":false,"reason":"BAD_REQUEST"})"};
inline constexpr LanReply kBadTokenReply{"401 Unauthorized", kJsonType, R"({"ok":false,"reason":"BAD_TOKEN"})"};
inline constexpr LanReply kNotFoundReply{"404 Not Found", kJsonType, R"({"ok":false})"};
inline constexpr LanReply kBridgeFailedReply{"500 Internal Server Error", kJsonType, R"({"ok":false})"};
inline constexpr LanReply kHostTimeoutReply{"504 Gateway Timeout", kJsonType, R"({"ok":false,"reason":"HOST_TIMEOUT"})"};

// The reply's bytes.
std::string format_http_reply(std::string_view status, std::string_view content_type, std::string_view body);

// How long a reply may take to leave: see LanServerOptions.
struct ReplyLimits {
    std::chrono::milliseconds without_progress;
    std::chrono::milliseconds deadline;
    std::size_t floor_rate;  // bytes that add one second to the deadline
};

// When a reply of `size` bytes whose sending begins at `began` is given up.
std::chrono::steady_clock::time_point reply_deadline(std::chrono::steady_clock::time_point began, std::size_t size,
                                                     const ReplyLimits& limits);

// Writes the reply to a connected socket within the limits; false when it
// was given up or a send failed. The caller closes the connection either way.
bool write_http_reply(platform::NativeSocket socket_fd, const ReplyLimits& limits, std::string_view status, std::string_view content_type,
                      std::string_view body);
inline bool write_http_reply(platform::NativeSocket socket_fd, const ReplyLimits& limits, const LanReply& reply) {
    return write_http_reply(socket_fd, limits, reply.status, reply.content_type, reply.body);
}

}  // namespace qel::lan

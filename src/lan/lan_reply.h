#pragma once
// Every reply of the LAN server: one status line, one fixed block of headers
// (with the CORS headers that browsers on phones need) and the body. The
// connection is closed after it.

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

// Writes the reply to a connected socket in as many sends as it takes. A
// failed send ends the writing; the caller closes the connection either way.
void write_http_reply(platform::NativeSocket socket_fd, std::string_view status, std::string_view content_type, std::string_view body);
inline void write_http_reply(platform::NativeSocket socket_fd, const LanReply& reply) {
    write_http_reply(socket_fd, reply.status, reply.content_type, reply.body);
}

}  // namespace qel::lan

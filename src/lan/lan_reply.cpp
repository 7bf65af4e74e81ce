#include "lan/lan_reply.h"

#include "platform/lan_socket.h"

namespace qel::lan {
namespace {

using Clock = std::chrono::steady_clock;

// A body below this leaves in one send with its head; a larger one is sent
// from where it lies rather than copied beside the head.
constexpr std::size_t kSentWithHeadBelow = 64 * 1024;

std::string format_http_head(std::string_view status, std::string_view content_type, std::size_t body_size,
                             std::size_t room_for_body) {
    constexpr std::string_view kFixedHeaders =
        "Connection: close\r\n"
        "Cache-Control: no-store\r\n"
        "Access-Control-Allow-Origin: *\r\n"
        "Access-Control-Allow-Methods: POST, OPTIONS\r\n"
        "Access-Control-Allow-Headers: content-type, x-qel-token\r\n"
        "\r\n";
    const std::string length = std::to_string(body_size);
    std::string head;
    head.reserve(64 + status.size() + content_type.size() + length.size() + kFixedHeaders.size() + room_for_body);
    head.append("HTTP/1.1 ").append(status).append("\r\n");
    head.append("Content-Type: ").append(content_type).append("\r\n");
    head.append("Content-Length: ").append(length).append("\r\n");
    head.append(kFixedHeaders);
    return head;
}

// Sends all of `bytes` before `deadline`. Only bytes the peer's side takes
// count as progress: a send that took a little after a long wait does not
// restart any clock.
bool send_until(platform::NativeSocket socket_fd, std::string_view bytes, Clock::time_point deadline,
                std::chrono::milliseconds without_progress) {
    while (!bytes.empty()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        const auto sent = platform::send_some(socket_fd, bytes, std::min(without_progress, left));
        if (!sent) return false;
        bytes.remove_prefix(*sent);
    }
    return true;
}

}  // namespace

std::string format_http_reply(std::string_view status, std::string_view content_type, std::string_view body) {
    std::string reply = format_http_head(status, content_type, body.size(), body.size());
    reply.append(body);
    return reply;
}

Clock::time_point reply_deadline(Clock::time_point began, std::size_t size, const ReplyLimits& limits) {
    const auto per_rate = std::chrono::seconds(limits.floor_rate == 0 ? 0 : size / limits.floor_rate);
    return began + limits.deadline + per_rate;
}

bool write_http_reply(platform::NativeSocket socket_fd, const ReplyLimits& limits, std::string_view status, std::string_view content_type,
                      std::string_view body) {
    if (body.size() < kSentWithHeadBelow) {
        const std::string reply = format_http_reply(status, content_type, body);
        return send_until(socket_fd, reply, reply_deadline(Clock::now(), reply.size(), limits), limits.without_progress);
    }
    const std::string head = format_http_head(status, content_type, body.size(), 0);
    const auto deadline = reply_deadline(Clock::now(), head.size() + body.size(), limits);
    return send_until(socket_fd, head, deadline, limits.without_progress) &&
           send_until(socket_fd, body, deadline, limits.without_progress);
}

}  // namespace qel::lan

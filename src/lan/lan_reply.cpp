#include "lan/lan_reply.h"

#include "platform/lan_socket.h"

namespace qel::lan {

std::string format_http_reply(std::string_view status, std::string_view content_type, std::string_view body) {
    constexpr std::string_view kFixedHeaders =
        "Connection: close\r\n"
        "Cache-Control: no-store\r\n"
        "Access-Control-Allow-Origin: *\r\n"
        "Access-Control-Allow-Methods: POST, OPTIONS\r\n"
        "Access-Control-Allow-Headers: content-type, x-qel-token\r\n"
        "\r\n";
    const std::string length = std::to_string(body.size());
    std::string reply;
    reply.reserve(64 + status.size() + content_type.size() + length.size() + kFixedHeaders.size() + body.size());
    reply.append("HTTP/1.1 ").append(status).append("\r\n");
    reply.append("Content-Type: ").append(content_type).append("\r\n");
    reply.append("Content-Length: ").append(length).append("\r\n");
    reply.append(kFixedHeaders);
    reply.append(body);
    return reply;
}

void write_http_reply(platform::NativeSocket socket_fd, std::string_view status, std::string_view content_type, std::string_view body) {
    (void)platform::send_all(socket_fd, format_http_reply(status, content_type, body));
}

}  // namespace qel::lan

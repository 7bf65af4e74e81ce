#pragma once
// Reading one HTTP/1.1 request of the LAN server from the bytes of its
// connection. The reader sees bytes only (the connection feeds it what it
// receives), so every limit can be tested and fuzzed without a socket.
//
// The peer is not yet authenticated while it is read, so the work it can cause
// is bounded: lines, header lines and header bytes are capped, and the body is
// kept only when the request's head (its token and route) wants it; any other
// body is read to its end and dropped as it arrives, never stored or decoded.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qel::lan {

struct LanReadLimits {
    std::size_t max_line_bytes = 8 * 1024;            // request line or one header line, line end excluded
    std::size_t max_header_lines = 100;
    std::size_t max_header_bytes = 64 * 1024;         // all header lines, line ends included
    std::uint64_t max_body_bytes = 33'554'432;        // 32 MiB; exactly this much is accepted
};

struct LanHttpRequest {
    std::string method;
    std::string target;
    // Names trimmed and with ASCII letters lower-cased; values trimmed; the
    // last line with a name wins.
    std::unordered_map<std::string, std::string> headers;
    std::string body;  // decoded as UTF-8, each invalid sequence replaced by U+FFFD
};

// Called once with the request as read up to the end of its header block
// (its body still empty), when that block is within the limits; says whether
// the body is to be kept. Without one every body is kept.
using BodyWanted = std::function<bool(const LanHttpRequest& head)>;

class LanRequestReader {
public:
    enum class Status { need_more, complete, bad };

    explicit LanRequestReader(LanReadLimits limits = {}, BodyWanted body_wanted = {})
        : limits_(limits), body_wanted_(std::move(body_wanted)) {}

    // Takes the next bytes of the connection. Bytes after a complete request
    // (or after it turned bad) are ignored.
    Status feed(std::string_view bytes);
    // The peer ended its stream: a line without its line feed still counts,
    // a header block may end here, a body may not.
    Status finish();
    Status status() const { return status_; }

    // The request, once complete.
    LanHttpRequest take_request();

    // Bytes held for the line and the body being gathered: nothing for a body
    // that is not kept.
    std::size_t held_bytes() const;

private:
    enum class Phase { request_line, headers, body, done };

    bool too_long(std::string_view line_without_feed) const;
    void take_line(std::string_view line);
    void end_of_headers();
    void fail() {
        status_ = Status::bad;
        phase_ = Phase::done;
    }

    void end_of_body();

    LanReadLimits limits_;
    BodyWanted body_wanted_;
    Status status_ = Status::need_more;
    Phase phase_ = Phase::request_line;
    std::string line_;  // the line being gathered
    std::size_t header_lines_ = 0;
    std::size_t header_bytes_ = 0;
    std::uint64_t body_length_ = 0;
    std::uint64_t body_received_ = 0;
    bool keep_body_ = true;
    std::string body_bytes_;  // the kept body's bytes as they arrive
    LanHttpRequest request_;
};

// The body length that "content-length" declares: an optional "+" and one or
// more ASCII digits that fit 64 bits. Anything else declares no body.
std::uint64_t declared_body_length(const std::unordered_map<std::string, std::string>& headers);

// A request target split at its first "?": the path (never decoded) and the
// value of the last query item with the key "t", decoded.
struct LanTarget {
    std::string path;
    std::string query_token;
};
LanTarget parse_target(std::string_view target);

// "%" and two hexadecimal digits give that byte, "+" gives a space, every
// other byte stays; the result is read as UTF-8 with invalid sequences
// replaced.
std::string decode_query_value(std::string_view value);

// The token a request presents: a non-empty "x-qel-token" header, otherwise
// the query's "t".
std::string presented_token(const LanHttpRequest& request, const LanTarget& target);

}  // namespace qel::lan

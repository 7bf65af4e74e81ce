/*
 * Turns the bytes of one connection into a request by stepping through phases: request line,
 * headers, body, done. Bytes are gathered up to each line feed and the whole line is then
 * interpreted, so the stream may be cut into chunks anywhere; after the header block the body is
 * followed by count alone. Each refusal inside the reader ends in the done phase, where further
 * bytes change nothing. The free functions work on the finished head: they split the target,
 * decode its token and choose which token counts.
 */
#include "lan/lan_request.h"

#include <algorithm>

#include "support/utf8_text.h"

namespace qel::lan {

LanRequestReader::Status LanRequestReader::feed(std::string_view bytes) {
    std::size_t pos = 0;
    while (pos < bytes.size() && (phase_ == Phase::request_line || phase_ == Phase::headers)) {
        const std::size_t feed_at = bytes.find('\n', pos);
        const bool line_ends = feed_at != std::string_view::npos;
        const std::size_t end = line_ends ? feed_at + 1 : bytes.size();
        // Refused before it is gathered, so an endless line costs nothing.
        // The limit counts the line without its CR LF.
        const std::size_t gathered = line_.size() + (end - pos) - (line_ends ? 1 : 0);
        // The one extra byte leaves room for a CR whose LF has not come yet. With a limit of 8192,
        // 8193 gathered bytes pass here, and too_long decides at the line's end whether the last
        // one was a CR.
        if (gathered > limits_.max_line_bytes + 1) {
            fail();
            return status_;
        }
        line_.append(bytes.substr(pos, end - pos));
        pos = end;
        // The unfinished line stays in line_, and the next call goes on from there.
        if (!line_ends) break;
        if (too_long(std::string_view(line_).substr(0, gathered))) {
            fail();
            return status_;
        }
        take_line(line_);
        line_.clear();
    }
    // Follows the loop rather than being its alternative, because one chunk can hold both the end
    // of the headers and the first bytes of the body.
    if (phase_ == Phase::body && pos < bytes.size()) {
        const std::uint64_t wanted = body_length_ - body_received_;
        // Stops at the declared length: with 10 bytes declared, 7 received and 5 at hand, 3 are
        // taken and 2 ignored.
        const std::size_t taken = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, bytes.size() - pos));
        if (keep_body_) body_bytes_.append(bytes.substr(pos, taken));
        // Dropped bytes count as well, since only the count tells where the body ends.
        body_received_ += taken;
        if (body_received_ == body_length_) end_of_body();
    }
    return status_;
}

// For a body that was not kept body_bytes_ is empty, so the request still completes, with an empty
// body.
void LanRequestReader::end_of_body() {
    // Well-formed text, the usual case, is kept as it came rather than copied.
    if (is_valid_utf8(body_bytes_)) request_.body = std::move(body_bytes_);
    else request_.body = repair_utf8(body_bytes_);
    body_bytes_ = std::string();
    status_ = Status::complete;
    phase_ = Phase::done;
}

LanRequestReader::Status LanRequestReader::finish() {
    if (phase_ == Phase::request_line || phase_ == Phase::headers) {
        // The last line needs no line feed; an empty stream is a blank
        // request line.
        if (too_long(line_)) fail();
        else if (phase_ == Phase::request_line || !line_.empty()) take_line(line_);
        line_.clear();
        // The phase is looked at again because take_line may have failed or, on a lone CR, already
        // closed the block; closing it twice would ask body_wanted_ twice.
        if (phase_ == Phase::headers) end_of_headers();
    }
    if (phase_ == Phase::body) fail();  // the stream ended inside the body
    return status_;
}

// Moves the request out of the reader, so it can be taken only once.
LanHttpRequest LanRequestReader::take_request() { return std::move(request_); }

bool LanRequestReader::too_long(std::string_view line_without_feed) const {
    if (!line_without_feed.empty() && line_without_feed.back() == '\r') line_without_feed.remove_suffix(1);
    return line_without_feed.size() > limits_.max_line_bytes;
}

std::size_t LanRequestReader::held_bytes() const { return line_.capacity() + body_bytes_.capacity(); }

void LanRequestReader::take_line(std::string_view line) {
    // Checking the whole line first means that the method, target and header values cut from it
    // need no repair later.
    if (!is_valid_utf8(line)) return fail();
    const std::string_view content = trim_trailing_white_space(line);
    if (phase_ == Phase::request_line) {
        const auto words = split_on_white_space(content);
        if (words.size() < 2) return fail();
        request_.method = std::string(words[0]);
        request_.target = std::string(words[1]);
        phase_ = Phase::headers;
        return;
    }
    if (content.empty()) return end_of_headers();
    // Counted before the colon is looked for, so that skipped lines use up the limits too. With
    // the default of 100 lines, the 101st is refused.
    header_bytes_ += line.size();
    if (++header_lines_ > limits_.max_header_lines || header_bytes_ > limits_.max_header_bytes) return fail();
    const std::size_t colon = content.find(':');
    if (colon == std::string_view::npos) return;  // not a header: skipped
    std::string name(trim_white_space(content.substr(0, colon)));
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    request_.headers.insert_or_assign(std::move(name), std::string(trim_white_space(content.substr(colon + 1))));
}

void LanRequestReader::end_of_headers() {
    body_length_ = declared_body_length(request_.headers);
    if (body_length_ > limits_.max_body_bytes) return fail();
    // Asked even when no body is declared, but not for a body over the limit, which was refused
    // just above.
    if (body_wanted_) keep_body_ = body_wanted_(request_);
    // No further byte would come to complete a request without a body, so it completes here.
    if (body_length_ == 0) {
        status_ = Status::complete;
        phase_ = Phase::done;
        return;
    }
    phase_ = Phase::body;
}

std::uint64_t declared_body_length(const std::unordered_map<std::string, std::string>& headers) {
    auto it = headers.find("content-length");
    if (it == headers.end()) return 0;
    std::string_view digits = it->second;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return 0;
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, as the product could wrap. With value 1844674407370955161 a
        // digit of 5 still fits and gives the largest 64-bit number, while a 6 is refused.
        if (value > (UINT64_MAX - digit) / 10) return 0;  // does not fit: no body
        value = value * 10 + digit;
    }
    return value;
}

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

std::string decode_query_value(std::string_view value) {
    std::string bytes;
    bytes.reserve(value.size());
    for (std::size_t i = 0; i < value.size();) {
        // Both digits must lie inside the value: a "%4" at its end is kept as it stands, as is
        // "%zz". "a%2Bb+c" becomes "a+b c".
        if (value[i] == '%' && i + 2 < value.size()) {
            const int high = hex_value(value[i + 1]);
            const int low = hex_value(value[i + 2]);
            if (high >= 0 && low >= 0) {
                bytes.push_back(static_cast<char>(high * 16 + low));
                i += 3;
                continue;
            }
        }
        bytes.push_back(value[i] == '+' ? ' ' : value[i]);
        ++i;
    }
    return repair_utf8(bytes);
}

LanTarget parse_target(std::string_view target) {
    LanTarget parsed;
    const std::size_t question = target.find('?');
    parsed.path = std::string(target.substr(0, question));
    if (question == std::string_view::npos) return parsed;
    std::string_view query = target.substr(question + 1);
    // Goes through all items without stopping at a match, so the last "t" wins: "/m?t=x&a=1&t=y"
    // gives the path "/m" and the token "y". An item "t" without "=" is passed over.
    while (true) {
        const std::size_t amp = query.find('&');
        const std::string_view item = query.substr(0, amp);
        const std::size_t eq = item.find('=');
        if (eq != std::string_view::npos && item.substr(0, eq) == "t")
            parsed.query_token = decode_query_value(item.substr(eq + 1));
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return parsed;
}

std::string presented_token(const LanHttpRequest& request, const LanTarget& target) {
    auto it = request.headers.find("x-qel-token");
    if (it != request.headers.end() && !it->second.empty()) return it->second;
    return target.query_token;
}

}  // namespace qel::lan

// Feeds arbitrary bytes to the LAN request reader, whole and in pieces: it
// must neither crash nor leak, and the pieces must not change the outcome.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lan/lan_request.h"

using qel::lan::LanReadLimits;
using qel::lan::LanRequestReader;

namespace {

LanRequestReader::Status read(std::string_view bytes, std::size_t piece, const LanReadLimits& limits, bool keep_body,
                              qel::lan::LanHttpRequest& out) {
    LanRequestReader reader(limits, [keep_body](const qel::lan::LanHttpRequest&) { return keep_body; });
    auto status = LanRequestReader::Status::need_more;
    for (std::size_t at = 0; at < bytes.size() && status == LanRequestReader::Status::need_more; at += piece)
        status = reader.feed(bytes.substr(at, piece));
    if (status == LanRequestReader::Status::need_more) status = reader.finish();
    if (status == LanRequestReader::Status::complete) out = reader.take_request();
    return status;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    // The first bytes choose the piece size, whether bodies are kept and
    // small limits, so every limit is reached with short inputs.
    const std::size_t piece = 1 + data[0] % 64;
    const bool keep_body = (data[0] & 0x40) != 0;
    LanReadLimits limits;
    limits.max_line_bytes = 8 + data[1] % 120;
    limits.max_header_lines = data[1] % 8;
    limits.max_header_bytes = 16 + data[1] % 256;
    limits.max_body_bytes = data[1] % 200;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);

    qel::lan::LanHttpRequest whole, pieces;
    const auto whole_status = read(bytes, bytes.size() + 1, limits, keep_body, whole);
    const auto pieces_status = read(bytes, piece, limits, keep_body, pieces);
    if (whole_status != pieces_status) std::abort();
    if (whole_status == LanRequestReader::Status::complete) {
        if (whole.method != pieces.method || whole.target != pieces.target || whole.headers != pieces.headers ||
            whole.body != pieces.body)
            std::abort();
        const auto target = qel::lan::parse_target(whole.target);
        (void)qel::lan::presented_token(whole, target);
    }
    // The default limits, for the large-request paths.
    qel::lan::LanHttpRequest unused;
    (void)read(bytes, piece, LanReadLimits{}, keep_body, unused);
    return 0;
}

#include "asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace qel {

namespace {

struct DecoderDeleter {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

// Decodes one complete Brotli stream. A truncated or corrupt stream, or bytes
// left over after the stream's end, give nothing.
std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> stored) {
    std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
    if (!decoder) return std::nullopt;

    // The buffer starts at the stored length and grows as the decoder hands
    // out its output; taking the output from the decoder copies each byte
    // once and never zero-fills.
    std::vector<std::uint8_t> plain;
    plain.reserve(stored.size());
    std::size_t avail_in = stored.size();
    const std::uint8_t* next_in = stored.data();
    while (true) {
        std::size_t avail_out = 0;
        BrotliDecoderResult result =
            BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in, &avail_out, nullptr, nullptr);
        while (BrotliDecoderHasMoreOutput(decoder.get())) {
            std::size_t size = 0;
            const std::uint8_t* chunk = BrotliDecoderTakeOutput(decoder.get(), &size);
            plain.insert(plain.end(), chunk, chunk + size);
        }
        switch (result) {
            case BROTLI_DECODER_RESULT_SUCCESS:
                if (avail_in != 0) return std::nullopt;
                return plain;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
                continue;
            case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // all input given: truncated
            case BROTLI_DECODER_RESULT_ERROR:
            default:
                return std::nullopt;
        }
    }
}

}  // namespace

AssetTable::AssetTable(std::span<const AssetEntry> entries,
                       std::span<const std::string_view> script_hashes)
    : entries_(entries), script_hashes_(script_hashes) {}

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view key) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const AssetEntry& entry, std::string_view k) { return entry.key < k; });
    if (it == entries_.end() || it->key != key) return std::nullopt;
    return brotli_decode(it->stored);
}

void AssetTable::iterate(const std::function<void(std::string_view key,
                                                  std::span<const std::uint8_t> stored)>& visit) const {
    for (const AssetEntry& entry : entries_) visit(entry.key, entry.stored);
}

std::vector<std::string> AssetTable::hashes_for_page(std::string_view page_key) const {
    std::vector<std::string> hashes(script_hashes_.begin(), script_hashes_.end());
    if (auto page = page_script_hashes_.find(page_key); page != page_script_hashes_.end()) {
        hashes.insert(hashes.end(), page->second.begin(), page->second.end());
    }
    return hashes;
}

}  // namespace qel

#pragma once
// The embedded front end: every file of the built front end, Brotli-compressed
// under its "/"-rooted key, plus the content-security-policy hashes of the
// script files. The table itself is generated at build time (tools/asset_packer)
// and is immutable, so every operation may run on any thread without a lock.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

struct AssetEntry {
    std::string_view key;               // "/index.html"; compared byte for byte
    std::span<const std::uint8_t> stored;  // one complete Brotli stream
};

class AssetTable {
public:
    // `entries` must be sorted by key (byte order); the generator guarantees it.
    AssetTable(std::span<const AssetEntry> entries,
               std::span<const std::string_view> script_hashes);

    // The shell calls this once before serving; the table needs no set-up.
    void setup() const {}

    // Plain bytes of the entry under exactly `key`, decoded anew on every call;
    // nothing for a missing key or a stream that does not decode.
    std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;

    // Every entry's key with its stored (still compressed) bytes, in table order.
    void iterate(const std::function<void(std::string_view key,
                                          std::span<const std::uint8_t> stored)>& visit) const;

    // The script hashes followed by the page's own inline-script hashes
    // (no page has any in this build).
    std::vector<std::string> hashes_for_page(std::string_view page_key) const;

    std::size_t size() const { return entries_.size(); }

private:
    std::span<const AssetEntry> entries_;
    std::span<const std::string_view> script_hashes_;
    std::map<std::string, std::vector<std::string>, std::less<>> page_script_hashes_;
};

// Defined by the generated source that each executable links (the application's
// front end, or a test front end).
AssetTable embedded_asset_table();

}  // namespace qel

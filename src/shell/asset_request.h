#pragma once
// How a request to the shell's own origin finds its entry in the embedded
// front end. Free of GTK and WebKit, so that the scheme handler stays a thin
// adapter and the lookup can be tested on its own.

#include "config/asset_table.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

// The origin under which the shell serves the front end.
inline constexpr std::string_view kShellOrigin = "qelvane://localhost";

struct ServedAsset {
    std::string key;                  // the entry that was served, e.g. "/index.html"
    std::vector<std::uint8_t> bytes;  // its plain bytes
    std::string content_type;         // from the served key's extension
};

// The table key that a request address names before any fallback: the path
// after the shell's origin without query, fragment and one trailing "/",
// percent-decoded, made valid UTF-8, with "\" read as "/", always "/"-rooted;
// the empty path names "/index.html".
std::string asset_key_for_request(std::string_view request_uri);

// The entry served for a request address: the key itself, else the key with
// ".html", else the key with "/index.html", else the page "/index.html".
// Nothing only when the table has no page at all.
std::optional<ServedAsset> serve_asset_request(const AssetTable& table, std::string_view request_uri);

}  // namespace qel

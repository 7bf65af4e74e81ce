#include "src/shell/asset_request.h"

#include <array>
#include <utility>

#include "support/utf8_text.h"

namespace qel {

namespace {

constexpr std::string_view kPageKey = "/index.html";

// The part after the shell's origin; an address of any other origin (another
// scheme, host or port) has the empty path.
std::string_view request_path(std::string_view uri) {
    uri = uri.substr(0, uri.find_first_of("?#"));
    if (!uri.starts_with(kShellOrigin)) return {};
    std::string_view rest = uri.substr(kShellOrigin.size());
    if (!rest.empty() && rest.front() != '/') return {};  // "qelvane://localhost:8080/..." and the like
    return rest;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%" and two hexadecimal digits become that byte; anything else, a lone or
// malformed "%" included, passes unchanged.
std::string percent_decode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int high = hex_value(text[i + 1]);
            int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                bytes.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        bytes.push_back(text[i]);
    }
    return bytes;
}

std::string content_type_for(std::string_view key) {
    constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kTypes = {{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".json", "application/json"},
        {".txt", "text/plain"},
    }};
    for (const auto& [extension, type] : kTypes) {
        if (key.ends_with(extension)) return std::string(type);
    }
    return "application/octet-stream";
}

}  // namespace

std::string asset_key_for_request(std::string_view request_uri) {
    std::string_view raw = request_path(request_uri);
    if (raw.ends_with('/')) raw.remove_suffix(1);
    std::string path = repair_utf8(percent_decode(raw));
    if (path.empty()) {
        path = "index.html";
    } else if (path.front() == '/') {
        path.erase(0, 1);
    }
    // "\" separates segments as "/" does; segments are joined again with "/"
    // as they are: ".." is not resolved and empty segments stay empty, so
    // such a path names no entry and falls back to the page.
    std::string key = "/";
    for (char c : path) key.push_back(c == '\\' ? '/' : c);
    return key;
}

std::optional<ServedAsset> serve_asset_request(const AssetTable& table, std::string_view request_uri) {
    const std::string key = asset_key_for_request(request_uri);
    const std::array<std::string, 4> candidates = {
        key, key + ".html", key + "/index.html", std::string(kPageKey)};
    for (const std::string& candidate : candidates) {
        if (auto bytes = table.get(candidate)) {
            return ServedAsset{candidate, std::move(*bytes), content_type_for(candidate)};
        }
    }
    return std::nullopt;
}

}  // namespace qel

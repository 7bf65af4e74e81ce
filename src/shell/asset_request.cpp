#include "src/shell/asset_request.h"

#include <array>
#include <utility>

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

// Reads bytes as UTF-8; each maximal ill-formed subsequence becomes one U+FFFD
// (the replacement practice of the Unicode standard and of web browsers).
std::string repair_utf8(std::string_view bytes) {
    constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::string text;
    text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            text.push_back(bytes[i++]);
            continue;
        }
        int continuation = 0;
        unsigned char lower = 0x80, upper = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            continuation = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            continuation = 2;
            if (lead == 0xE0) lower = 0xA0;  // no overlong forms
            if (lead == 0xED) upper = 0x9F;  // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            continuation = 3;
            if (lead == 0xF0) lower = 0x90;  // no overlong forms
            if (lead == 0xF4) upper = 0x8F;  // nothing above U+10FFFF
        } else {
            text += kReplacement;
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        int seen = 0;
        while (seen < continuation && end < bytes.size()) {
            const auto byte = static_cast<unsigned char>(bytes[end]);
            if (byte < lower || byte > upper) break;
            lower = 0x80;
            upper = 0xBF;
            ++end;
            ++seen;
        }
        if (seen == continuation) {
            text.append(bytes.substr(i, end - i));
        } else {
            text += kReplacement;  // the byte that broke the sequence is read again
        }
        i = end;
    }
    return text;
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

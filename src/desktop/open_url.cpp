#include "desktop/open_url.h"

#include <algorithm>
#include <string>

#include "build_config.h"
#include "commands/command_args.h"

namespace qel {
namespace {

constexpr std::string_view kScheme = "https://";

// C0 controls, the double quote, DEL and the C1 controls. The link comes out
// of the page's JSON, so it is well-formed UTF-8; there the C1 controls
// U+0080..U+009F are exactly the byte pairs C2 80..C2 9F (C2 only ever leads
// a character), and every other forbidden character is one byte.
bool holds_forbidden_character(std::string_view url) {
    for (std::size_t i = 0; i < url.size(); ++i) {
        const auto byte = static_cast<unsigned char>(url[i]);
        if (byte < 0x20 || byte == '"' || byte == 0x7F) return true;
        if (byte == 0xC2 && i + 1 < url.size()) {
            const auto next = static_cast<unsigned char>(url[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return true;
        }
    }
    return false;
}

std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// The host of an https link, or nothing when the authority is empty, carries
// user information, or leaves no host in front of its colon. What follows the
// colon (a port or anything else) is not looked at.
std::optional<std::string_view> host_of(std::string_view url) {
    const std::string_view rest = url.substr(kScheme.size());
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (authority.empty() || authority.contains('@')) return std::nullopt;
    const std::string_view host = authority.substr(0, authority.find(':'));
    if (host.empty()) return std::nullopt;
    return host;
}

CommandError error(std::string_view text) { return CommandError{std::string(text)}; }

}  // namespace

CommandResult<void> open_url(const std::string& url, std::span<const std::string_view> allowed_hosts,
                             const LinkLauncher& launch) {
    // Length and characters first, over the whole link: a bad link is
    // invalid whatever its scheme.
    if (url.size() > kLongestLink || holds_forbidden_character(url)) return std::unexpected(error(kInvalidLinkText));
    if (!url.starts_with(kScheme)) return std::unexpected(error(kLinkNotAllowedText));
    const auto host = host_of(url);
    if (!host) return std::unexpected(error(kLinkNotAllowedText));
    // Only capitals are folded: no percent-decoding, no trailing-dot removal,
    // no IDN conversion, so a host is allowed only when it is spelled as listed.
    if (std::ranges::find(allowed_hosts, ascii_lower(*host)) == allowed_hosts.end())
        return std::unexpected(error(kLinkNotAllowedText));

    // The link is handed on exactly as it came, capitals included.
    if (auto launched = launch(url); !launched)
        return std::unexpected(CommandError{"เปิดลิงก์ไม่ได้ (รหัส " + std::to_string(launched.error().code) + ")"});
    return {};
}

CommandResult<void> open_url(const std::string& url) {
    return open_url(url, build_config::kAllowedLinkHosts, platform::open_uri);
}

void run_open_url(CommandCall& call) {
    CommandArgReader args(call);
    auto url = args.text("url");
    if (!url) return;
    answer_with(call, open_url(*url));
}

}  // namespace qel

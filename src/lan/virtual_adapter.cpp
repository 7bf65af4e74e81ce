#include "lan/virtual_adapter.h"

#include <array>
#include <string>
#include <string_view>

namespace qel::lan {
namespace {

// Searched in this order; the first one found decides. Some hold others
// ("virtualbox" holds "virtual"), so the order changes only where the search
// stops, never the answer.
constexpr std::array<std::string_view, 20> kVirtualAdapterWords = {
    "hyper-v",     "vethernet", "virtualbox", "vmware",    "wsl",
    "docker",      "virtual",   "loopback",   "bluetooth", "tap-",
    "tap adapter", "tailscale", "zerotier",   "wireguard", "openvpn",
    "teamviewer",  "hamachi",   "npcap",      "vpn",       "pseudo",
};

// The UTF-8 of the only two characters whose full lower case (Unicode's
// language-neutral mapping) holds ASCII letters, and that lower case.
constexpr std::string_view kDottedCapitalI = "\u0130";   // -> "i" and U+0307
constexpr std::string_view kDottedCapitalILower = "i\u0307";
constexpr std::string_view kKelvinSign = "\u212A";       // -> "k"

// The text lower-cased as far as the words can tell: the words are ASCII, so
// only ASCII letters and the two characters above can make or break a
// match. Every other byte is kept as it is: a non-ASCII byte never matches a
// word's byte, and an ill-formed sequence never swallows the ASCII byte
// after it, just as when it stands for U+FFFD.
std::string lower_for_words(std::string_view text) {
    std::string lowered;
    lowered.reserve(text.size() + 1);
    for (std::size_t at = 0; at < text.size();) {
        const std::string_view rest = text.substr(at);
        if (rest.starts_with(kDottedCapitalI)) {
            lowered += kDottedCapitalILower;
            at += kDottedCapitalI.size();
        } else if (rest.starts_with(kKelvinSign)) {
            lowered += 'k';
            at += kKelvinSign.size();
        } else {
            const char c = text[at++];
            lowered += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
    }
    return lowered;
}

}  // namespace

bool is_virtual_adapter(std::string_view text) {
    const std::string lowered = lower_for_words(text);
    for (std::string_view word : kVirtualAdapterWords)
        if (lowered.find(word) != std::string::npos) return true;
    return false;
}

}  // namespace qel::lan

#include "lan/virtual_adapter.h"

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/unistr.h>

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

}  // namespace

bool is_virtual_adapter(std::string_view text) {
    // ICU measures text in 32-bit lengths; no adapter name comes near that.
    if (text.empty() || text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return false;
    // The root locale gives the language-neutral full mapping: the Kelvin
    // sign becomes "k", and a character may become two.
    std::string lowered;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(lowered);
    for (std::string_view word : kVirtualAdapterWords)
        if (lowered.find(word) != std::string::npos) return true;
    return false;
}

}  // namespace qel::lan

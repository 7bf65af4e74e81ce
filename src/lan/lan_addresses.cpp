/*
 * Gathers the IPv4 addresses of the adapters that are up and turns them into one ranked list of
 * texts. Each address gets a score from its range plus a penalty from its adapter; sorting by that
 * sum, then dropping repeats, gives the order. The probed address joins after the sort, so it can
 * fill an otherwise empty list but never moves a candidate.
 */
#include "lan/lan_addresses.h"

#include <algorithm>

#include "lan/virtual_adapter.h"

namespace qel::lan {

std::optional<std::int32_t> range_score(const platform::Ipv4Address& address) {
    const std::uint8_t a = address[0], b = address[1];
    if (a == 0 || a == 127 || (a == 169 && b == 254)) return std::nullopt;
    if (a == 192 && b == 168) return 0;
    if (a == 10) return 10;
    // The mask keeps the high four bits of the second byte, so 16 to 31 match: 31 & 0xF0 is 16,
    // while 32 & 0xF0 is 32 and scores 40.
    if (a == 172 && (b & 0xF0) == 16) return 20;
    return 40;
}

std::string dotted_decimal(const platform::Ipv4Address& address) {
    std::string text;
    for (std::size_t i = 0; i < address.size(); ++i) {
        if (i) text += '.';
        // The byte is promoted to int, so it is written as a number, not as a character.
        text += std::to_string(address[i]);
    }
    return text;
}

std::vector<std::string> rank_lan_addresses(std::span<const platform::NetworkAdapter> adapters,
                                            const std::optional<platform::Ipv4Address>& probed) {
    std::vector<ScoredAddress> candidates;
    for (const auto& adapter : adapters) {
        if (!adapter.up) continue;
        // Name and description are tested apart: a word split across the two
        // does not count.
        const bool is_virtual = is_virtual_adapter(adapter.friendly_name) || is_virtual_adapter(adapter.description);
        // Range scores end at 40, so even a virtual 192.168 address (0 + 100) sorts behind an
        // ordinary public one (40).
        const std::int32_t penalty = is_virtual ? kVirtualAdapterPenalty : 0;
        for (const auto& address : adapter.ipv4_addresses)
            if (const auto score = range_score(address))
                candidates.push_back({*score + penalty, dotted_decimal(address)});
    }
    std::ranges::stable_sort(candidates, {}, &ScoredAddress::score);

    std::vector<std::string> ranked;
    auto add_if_new = [&ranked](std::string text) {
        if (std::ranges::find(ranked, text) == ranked.end()) ranked.push_back(std::move(text));
    };
    // Must follow the sort: the first copy of a text is the one kept, so it has to be the
    // lowest-scored.
    for (auto& candidate : candidates) add_if_new(std::move(candidate.text));
    if (probed) add_if_new(dotted_decimal(*probed));
    return ranked;
}

CommandResult<std::vector<std::string>> lan_addresses(const LanAddressSources& sources) {
    const auto adapters = sources.adapters();
    const auto probed = sources.route_probe();
    auto ranked = rank_lan_addresses(adapters, probed);
    if (ranked.empty()) return std::unexpected(CommandError{std::string(kNoLanAddressFound)});
    return ranked;
}

}  // namespace qel::lan

namespace qel {

void run_lan_addresses(CommandCall& call) { answer_with(call, lan::lan_addresses()); }

}  // namespace qel

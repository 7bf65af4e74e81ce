#pragma once
// The answer to "at which addresses can the clinic's other devices reach this
// computer?": its IPv4 addresses, best first. Private LAN ranges lead
// (192.168/16, then 10/8, then 172.16/12, then any other usable address),
// virtual and tunnel adapters come after every ordinary one, and the address
// that routing picks towards a typical home router comes last when it is not
// listed yet.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "commands/command_result.h"
#include "platform/network_adapters.h"
#include "commands/command_call.h"

namespace qel::lan {

inline constexpr std::string_view kNoLanAddressFound = "หาที่อยู่ของเครื่องนี้ในวงแลนไม่เจอ";

// One candidate address found on an adapter; lower scores rank first.
struct ScoredAddress {
    std::int32_t score;
    std::string text;
};

inline constexpr std::int32_t kVirtualAdapterPenalty = 100;

// 0 for 192.168/16, 10 for 10/8, 20 for 172.16/12, 40 for the rest; nothing
// for 0/8, 127/8 and 169.254/16, which are never offered.
std::optional<std::int32_t> range_score(const platform::Ipv4Address& address);

// Dotted decimal: the four bytes in network order, without leading zeros.
std::string dotted_decimal(const platform::Ipv4Address& address);

// The ranked texts: candidates of the adapters that are up, sorted by score
// (equal scores keep the order in which they were found), each address once
// at its best place, then `probed` when it is new. The probed address is not
// scored: it comes last whatever it is.
std::vector<std::string> rank_lan_addresses(std::span<const platform::NetworkAdapter> adapters,
                                            const std::optional<platform::Ipv4Address>& probed);

// Where the addresses come from; the system's by default.
struct LanAddressSources {
    std::function<std::vector<platform::NetworkAdapter>()> adapters = [] { return platform::network_adapters(); };
    std::function<std::optional<platform::Ipv4Address>()> route_probe = [] { return platform::route_probe_source(); };
};

// The ranked list, or kNoLanAddressFound when it would be empty.
CommandResult<std::vector<std::string>> lan_addresses(const LanAddressSources& sources = {});

}  // namespace qel::lan

namespace qel {

// The command row body; the command takes no arguments, so whatever the call
// carries (a raw byte payload too) is ignored.
void run_lan_addresses(CommandCall& call);

}  // namespace qel

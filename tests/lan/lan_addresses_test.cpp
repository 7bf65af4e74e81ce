// The LAN address list over given adapters and probe results, and the word
// test that pushes virtual adapters back.

#include <gtest/gtest.h>

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include <cstring>

#include "lan/lan_addresses.h"
#include "lan/virtual_adapter.h"

namespace qel::lan {
namespace {

using platform::Ipv4Address;
using platform::NetworkAdapter;

TEST(VirtualAdapterTest, WordsFoundAfterFullLowerCasing) {
    struct Case {
        std::string_view text;
        bool is_virtual;
    };
    const Case cases[] = {
        {"", false},
        {"vEthernet (Default Switch)", true},
        {"Ethernet", false},
        {"Wi-Fi", false},
        {"TAP-Windows Adapter V9", true},
        {"Desktop-LAN", false},  // "tap" without its hyphen
        {"BLUETOOTH", true},
        {"DOC\u212AER", true},  // the Kelvin sign lower-cases to "k"
        {"myvpnx", true},       // no word boundaries
        {"Realtek PCIe GbE Family Controller", false},
        {"Some TAP Adapter", true},
        {"virtual wireguard", true},
        {"loopback virtual", true},
        // U+0130 lower-cases to two characters, "i" and U+0307, so the word
        // is broken up; a one-character mapping to "i" would find it.
        {"V\u0130RTUALBOX", false},
        // ... and the two-character result shifts the bytes that follow.
        {"\u0130\u0130 VPN", true},
        // Its "i" still ends a word when nothing follows in the word.
        {"HAMACH\u0130", true},
        // The Kelvin sign inside a longer word, and as the last letter of one.
        {"WIRE\u212A", false},
        {"\u212AVPN", true},
        {"DOC\u212AER DESKTOP", true},
        // Other letters outside ASCII whose lower case is not ASCII.
        {"\u00C5VPN", true},
        {"V\u00CDRTUAL", false},
        // Full-width letters stay full-width: no compatibility folding.
        {"\uFF36\uFF30\uFF2E", false},
        // Ill-formed UTF-8 stands for U+FFFD: around it the words are found,
        // across it they are not.
        {"\xff\xfeVPN", true},
        {"\xc3", false},
        {"vir\xfftual", false},
        {"tap\xe0\x80-", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_virtual_adapter(c.text), c.is_virtual) << '"' << c.text << '"';
}

Ipv4Address ip(const char* dotted) {
    in_addr parsed{};
    EXPECT_EQ(inet_pton(AF_INET, dotted, &parsed), 1) << dotted;
    Ipv4Address bytes;
    std::memcpy(bytes.data(), &parsed.s_addr, bytes.size());
    return bytes;
}

NetworkAdapter adapter(std::string name, std::string description, std::initializer_list<const char*> addresses,
                       bool up = true) {
    NetworkAdapter a;
    a.friendly_name = std::move(name);
    a.description = std::move(description);
    a.up = up;
    for (const char* address : addresses) a.ipv4_addresses.push_back(ip(address));
    return a;
}

CommandResult<std::vector<std::string>> addresses_over(std::vector<NetworkAdapter> adapters,
                                                       std::optional<Ipv4Address> probed) {
    return lan_addresses(LanAddressSources{.adapters = [adapters] { return adapters; },
                                           .route_probe = [probed] { return probed; }});
}

TEST(LanAddressesTest, RankingOverGivenAdaptersAndProbe) {
    using Texts = std::vector<std::string>;
    struct Case {
        const char* what;
        std::vector<NetworkAdapter> adapters;
        std::optional<Ipv4Address> probed;
        Texts expected;  // empty: the command fails
    };
    const Case cases[] = {
        {"a VPN recognised by its description, in any letter case, ranks after Ethernet",
         {adapter("Local Area Connection 2", "Corporate vPn Client", {"10.8.0.2"}),
          adapter("Ethernet", "Intel(R) Ethernet Connection", {"192.168.1.23"})},
         {},
         {"192.168.1.23", "10.8.0.2"}},
        {"a virtual adapter recognised by its friendly name alone",
         {adapter("tailscale0", "", {"192.168.7.7"}), adapter("eth0", "", {"100.64.0.1"})},
         {},
         {"100.64.0.1", "192.168.7.7"}},
        {"a public address on an ordinary adapter before a private one on a virtual adapter",
         {adapter("docker0", "virtual bridge", {"192.168.5.1"}), adapter("eth0", "", {"203.0.113.5"})},
         {},
         {"203.0.113.5", "192.168.5.1"}},
        {"a word split between name and description does not count",
         {adapter("vEthernet (LAN)", "", {"192.168.1.1"}), adapter("Hyper", "-V port", {"10.0.0.1"})},
         {},
         {"10.0.0.1", "192.168.1.1"}},
        {"ranges: 192.168/16, 10/8, 172.16/12, then the rest in the order found",
         {adapter("Ethernet", "",
                  {"172.32.0.1", "192.169.0.1", "172.20.0.1", "169.253.1.1", "10.1.2.3", "172.31.255.255",
                   "192.168.0.9", "172.15.0.1", "172.16.0.0", "8.8.8.8"})},
         {},
         {"192.168.0.9", "10.1.2.3", "172.20.0.1", "172.31.255.255", "172.16.0.0", "172.32.0.1", "192.169.0.1",
          "169.253.1.1", "172.15.0.1", "8.8.8.8"}},
        {"0/8, 127/8 and 169.254/16 are never listed",
         {adapter("Ethernet", "", {"127.0.0.1", "0.0.0.0", "0.1.2.3", "169.254.10.20", "127.255.255.254", "192.168.1.5"})},
         {},
         {"192.168.1.5"}},
        {"equal scores keep the order of adapters and of their addresses",
         {adapter("A", "", {"10.0.0.2"}), adapter("B", "", {"10.0.0.1", "192.168.1.2"}), adapter("C", "", {"10.0.0.3"})},
         {},
         {"192.168.1.2", "10.0.0.2", "10.0.0.1", "10.0.0.3"}},
        {"an address on a virtual and an ordinary adapter is listed once, at the ordinary one's place",
         {adapter("VirtualBox Host-Only Network", "", {"192.168.56.1"}),
          adapter("Ethernet", "", {"10.0.0.5", "192.168.56.1"})},
         {},
         {"192.168.56.1", "10.0.0.5"}},
        {"an adapter that is not up contributes nothing",
         {adapter("Ethernet", "", {"192.168.1.7"}, false), adapter("Wi-Fi", "", {"10.0.0.9"})},
         {},
         {"10.0.0.9"}},
        {"a probed address that is listed adds nothing, even where it ranks low",
         {adapter("Ethernet", "", {"192.168.1.23"}), adapter("VPN", "", {"10.8.0.2"})},
         ip("10.8.0.2"),
         {"192.168.1.23", "10.8.0.2"}},
        {"a new probed address comes last even when link-local",
         {adapter("Ethernet", "", {"192.168.1.23"})},
         ip("169.254.3.4"),
         {"192.168.1.23", "169.254.3.4"}},
        {"a new probed address comes last even when it would rank first",
         {adapter("Wi-Fi", "", {"10.0.0.1"}), adapter("Ethernet", "", {"192.168.0.1"}, false)},
         ip("192.168.0.1"),
         {"10.0.0.1", "192.168.0.1"}},
        {"a probed address is never skipped",
         {adapter("Ethernet", "", {"203.0.113.9"}), adapter("WireGuard Tunnel", "", {"127.0.0.1"})},
         ip("127.0.0.1"),
         {"203.0.113.9", "127.0.0.1"}},
        {"the probe alone", {}, ip("192.168.1.40"), {"192.168.1.40"}},
        {"nothing at all", {}, {}, {}},
        {"only unusable addresses and no route",
         {adapter("lo", "loopback virtual", {"127.0.0.1"}), adapter("Ethernet", "", {"192.168.1.7"}, false)},
         {},
         {}},
    };
    for (const auto& c : cases) {
        const auto result = addresses_over(c.adapters, c.probed);
        if (c.expected.empty()) {
            ASSERT_FALSE(result.has_value()) << c.what;
            EXPECT_EQ(result.error().text, "หาที่อยู่ของเครื่องนี้ในวงแลนไม่เจอ") << c.what;
        } else {
            ASSERT_TRUE(result.has_value()) << c.what;
            EXPECT_EQ(*result, c.expected) << c.what;
        }
    }
}

// Many candidates of a few scores, so that a sort that is not stable would
// shuffle those of equal score.
TEST(LanAddressesTest, LongListsKeepDiscoveryOrderWithinAScore) {
    NetworkAdapter ordinary = adapter("Ethernet", "", {});
    NetworkAdapter tunnel = adapter("OpenVPN TAP-Windows6", "", {});
    std::vector<std::string> expected_by_score[4];  // 10, 20, 110, 120
    for (std::uint8_t i = 1; i <= 40; ++i) {
        const bool ten = (i * 7) % 3 != 0;
        const Ipv4Address address = ten ? Ipv4Address{10, 0, 0, i} : Ipv4Address{172, 20, 0, i};
        (i % 2 ? ordinary : tunnel).ipv4_addresses.push_back(address);
    }
    // Discovery order: the ordinary adapter's addresses, then the tunnel's.
    for (const NetworkAdapter* a : {&ordinary, &tunnel})
        for (const auto& address : a->ipv4_addresses) {
            const int bucket = (address[0] == 10 ? 0 : 1) + (a == &tunnel ? 2 : 0);
            expected_by_score[bucket].push_back(dotted_decimal(address));
        }
    std::vector<std::string> expected;
    for (const auto& bucket : expected_by_score) expected.insert(expected.end(), bucket.begin(), bucket.end());

    EXPECT_EQ(rank_lan_addresses(std::vector{ordinary, tunnel}, std::nullopt), expected);
}

}  // namespace
}  // namespace qel::lan

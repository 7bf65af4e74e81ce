// Reading the output of ufw and firewall-cmd, on output as those tools print
// it.
#include <gtest/gtest.h>

#include "platform/linux/firewall_tools.h"

namespace qel::platform::firewall_tools {
namespace {

// Eight rules, shared by the status, table and entry tests. Their order matters because those
// tests index the parsed rules and expect entries in this sequence, so a row added or moved here
// changes expectations in several places.
constexpr std::string_view kUfwVerbose =
    "Status: active\n"
    "Logging: on (low)\n"
    "Default: deny (incoming), allow (outgoing), disabled (routed)\n"
    "New profiles: skip\n"
    "\n"
    "To                         Action      From\n"
    "--                         ------      ----\n"
    "22/tcp                     ALLOW IN    Anywhere                   # SSH\n"
    "8742/tcp                   ALLOW IN    Anywhere                   # Quelvane LAN\n"
    "9000/tcp                   DENY IN     192.168.1.0/24             # Quelvane\n"
    "8000/tcp                   LIMIT IN    Anywhere                   # Quelvane LAN old\n"
    "Anywhere                   REJECT OUT  10.0.0.5                   # Quelvane LAN\n"
    "7000                       REJECT IN   Anywhere                   # Quelvane\n"
    "8742/tcp (v6)              ALLOW IN    Anywhere (v6)              # Quelvane LAN\n"
    "Anywhere on eth0           ALLOW IN    Anywhere\n";

// The bracketed numbers jump from 6 to 10 on purpose of the test: counting rows would give 7 and 8
// for the last two, so an expected 10 and 11 can come only from the brackets. Single digits are
// padded, as in "[ 1]", so both widths are covered.
constexpr std::string_view kUfwNumbered =
    "Status: active\n"
    "\n"
    "     To                         Action      From\n"
    "     --                         ------      ----\n"
    "[ 1] 22/tcp                     ALLOW IN    Anywhere                   # SSH\n"
    "[ 2] 8742/tcp                   ALLOW IN    Anywhere                   # Quelvane LAN\n"
    "[ 3] 9000/tcp                   DENY IN     Anywhere                   # Quelvane\n"
    "[ 4] 8000/tcp                   ALLOW IN    Anywhere                   # quelvane lan\n"
    "[ 5] 22/tcp (v6)                ALLOW IN    Anywhere (v6)              # SSH\n"
    "[ 6] 8742/tcp (v6)              ALLOW IN    Anywhere (v6)              # Quelvane LAN\n"
    "[10] 9000/tcp (v6)              DENY IN     Anywhere (v6)              # Quelvane\n"
    "[11] Anywhere                   ALLOW OUT   8.8.8.8 on eth0            # Quelvane LAN\n";

TEST(UfwOutput, StatusLine) {
    struct Case {
        std::string_view output;
        // Three outcomes: true and false for a status line that was understood, nullopt when the
        // output tells neither, as with empty output or an error message. "activated" gives
        // nullopt too, so a mere prefix match on "active" would fail.
        std::optional<bool> active;
    };
    const Case cases[] = {
        {kUfwVerbose, true},
        {"Status: inactive\n", false},
        {"Status: active\r\n", true},
        {"", std::nullopt},
        {"ERROR: You need to be root to run this script\n", std::nullopt},
        {"Status: activated\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(ufw_status_active(c.output), c.active);
    }
}

TEST(UfwOutput, RulesOfTheTable) {
    const std::vector<UfwRule> rules = parse_ufw_rules(kUfwVerbose);
    // An assertion rather than an expectation, since the indexing below would run past the end of
    // a shorter list.
    ASSERT_EQ(rules.size(), 8u);
    EXPECT_EQ(rules[0].action, "ALLOW");
    EXPECT_EQ(rules[0].direction, "IN");
    EXPECT_EQ(rules[0].comment, "SSH");
    // Without a bracketed number in the row, the number stays unset rather than becoming 0.
    EXPECT_FALSE(rules[0].number.has_value());
    EXPECT_EQ(rules[3].comment, "Quelvane LAN old");
    EXPECT_EQ(rules[4].action, "REJECT");
    EXPECT_EQ(rules[4].direction, "OUT");
    // The last rule has no "#" part and still counts as a rule, with an empty comment.
    EXPECT_EQ(rules[7].comment, "");

    // The plain form leaves out the direction of inbound rules.
    const std::vector<UfwRule> plain = parse_ufw_rules(
        "Status: active\n\nTo                         Action      From\n--                         ------      ----\n"
        "8742/tcp                   ALLOW       Anywhere                   # Quelvane LAN\n"
        "Anywhere                   DENY OUT    Anywhere                   # Quelvane\n");
    ASSERT_EQ(plain.size(), 2u);
    // A missing direction is filled in as IN, so callers can compare directions without knowing
    // which form of the output was read.
    EXPECT_EQ(plain[0].direction, "IN");
    EXPECT_EQ(plain[1].direction, "OUT");
}

TEST(UfwOutput, NumbersOfThisProgramsRulesHighestFirst) {
    // Highest first because ufw renumbers the rules after each deletion: removing 2 first would
    // turn 3 into 2, while removing 11 first leaves the lower numbers valid. Rule 4 is left out
    // because its comment differs in case, and rule 11 is included although it is outbound.
    EXPECT_EQ(ufw_lan_rule_numbers(kUfwNumbered), (std::vector<int>{11, 10, 6, 3, 2}));
    EXPECT_EQ(ufw_lan_rule_numbers("Status: active\n"), std::vector<int>{});
    EXPECT_EQ(ufw_lan_rule_numbers("Status: inactive\n"), std::vector<int>{});
}

TEST(UfwOutput, InboundEntriesOfThisProgramsRulesInUfwsOrder) {
    EXPECT_EQ(ufw_lan_rule_entries(kUfwVerbose),
              (std::vector<std::string>{"Allow|Any", "Block|Any", "Block|Any", "Allow|Any"}));
    EXPECT_EQ(ufw_lan_rule_entries("Status: inactive\n"), std::vector<std::string>{});
}

TEST(FirewalldOutput, ActiveZonesAndWordLists) {
    // Zone names start at the margin and their details are indented. Only the first word of a name
    // line counts, so "public (default)" yields "public".
    EXPECT_EQ(firewalld_active_zones("home\n  interfaces: eth0\npublic (default)\n  interfaces: wlan0 wlan1\n"
                                     "trusted\n  sources: 10.0.0.0/8\n"),
              (std::vector<std::string>{"home", "public", "trusted"}));
    EXPECT_EQ(firewalld_active_zones(""), std::vector<std::string>{});
    // The double space must not produce an empty word, nor the line end stick to the last one.
    EXPECT_EQ(firewalld_words("ssh dhcpv6-client  quelvane-lan\n"),
              (std::vector<std::string>{"ssh", "dhcpv6-client", "quelvane-lan"}));
    EXPECT_EQ(firewalld_words("\n"), std::vector<std::string>{});
}

TEST(CheckText, FourLinesWithCommaJoinedLists) {
    // The first value is copied as it stands, its own "=" included, so a reader of the FW line has
    // to split at the first "=" only.
    EXPECT_EQ(check_text("firewalld=True", {"home", "public"}, {}, {"Allow|public"}),
              "FW=firewalld=True\nCAT=home,public\nPROG=\nPORT=Allow|public\n");
    // Empty values keep their label and line end, so the text has four lines whatever was found.
    EXPECT_EQ(check_text("", {}, {}, {}), "FW=\nCAT=\nPROG=\nPORT=\n");
}

}  // namespace
}  // namespace qel::platform::firewall_tools

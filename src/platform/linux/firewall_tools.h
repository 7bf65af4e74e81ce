#pragma once
// Reading what the Linux firewall tools print, shared by the firewall check
// (run as the user) and the helper that changes the rules (run as root).
// Plain functions over the tools' text, so they can be tried on captured
// output.
//
// The tools translate their messages, so they are always run with LC_ALL=C
// and these readers only know the untranslated forms.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/process_runner.h"

namespace qel::platform::firewall_tools {

inline constexpr std::string_view kUfw = "ufw";
inline constexpr std::string_view kFirewallCmd = "firewall-cmd";

// The firewalld service that holds the LAN server's port; its short name is
// the port rule's name.
inline constexpr std::string_view kFirewalldService = "quelvane-lan";

// How a firewall tool is run: within `time_limit`, in the C locale (ufw
// translates its "Status: active"), and killed or left running past it.
ProcessOptions tool_options(std::chrono::milliseconds time_limit, OnTimeLimit on_time_limit);

// Is a ufw rule comment one of this program's rule names?
bool is_lan_rule_comment(std::string_view comment);

// From `ufw status` in any of its forms: true for "Status: active", false for
// "Status: inactive", nothing when neither line is there.
std::optional<bool> ufw_status_active(std::string_view status_output);

// One rule of the table that `ufw status verbose` or `ufw status numbered`
// prints below its "--" line.
struct UfwRule {
    std::optional<int> number;  // "[ N]" of the numbered form
    std::string action;         // ALLOW, DENY, REJECT or LIMIT
    std::string direction;      // IN, OUT or FWD; IN where the plain form leaves it out
    std::string comment;        // after " # ", empty when the rule has none
};
std::vector<UfwRule> parse_ufw_rules(std::string_view status_output);

// The numbers of this program's rules in `ufw status numbered`, highest
// first, so that deleting them one after another keeps the others' numbers.
std::vector<int> ufw_lan_rule_numbers(std::string_view numbered_output);

// "<Action>|Any" for each inbound rule of this program in `ufw status
// verbose`, in ufw's order; ALLOW and LIMIT read "Allow", DENY and REJECT
// "Block", as the page knows the actions.
std::vector<std::string> ufw_lan_rule_entries(std::string_view verbose_output);

// The words of a firewall-cmd answer that lists names (services, ports, zones).
std::vector<std::string> firewalld_words(std::string_view output);

// The zone names of `firewall-cmd --get-active-zones`: the lines that do not
// start with white space, without what follows the name (newer versions add
// " (default)").
std::vector<std::string> firewalld_active_zones(std::string_view output);

// The check's four lines, each entry list joined by ",", each line ending in
// "\n".
std::string check_text(std::string_view firewall, const std::vector<std::string>& categories,
                       const std::vector<std::string>& program_rules, const std::vector<std::string>& port_rules);

}  // namespace qel::platform::firewall_tools

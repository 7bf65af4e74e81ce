#pragma once
// The firewall in front of the LAN server. Opening replaces this program's
// LAN rules so that phones and the clinic's other PCs reach the server's TCP
// port; it needs administrator rights and asks the user for them. The check
// only reads how the firewall stands and changes nothing.
//
// Both block until the firewall's tools have answered, so they run on the
// task runtime's pool for blocking work, never on the UI thread.

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace qel::platform {

// The rule names, shared by the opening and the check.
inline constexpr std::string_view kProgramRuleName = "Quelvane";
inline constexpr std::string_view kPortRuleName = "Quelvane LAN";

// How long the check waits for the firewall's reader before it gives up: a
// reader that hangs must not leave the page's call pending for ever.
inline constexpr std::chrono::seconds kFirewallCheckTimeLimit{60};

// Replaces the LAN rules with one that admits TCP `port`. Gives `port` back
// when the firewall admits it (also when no firewall is active), else the
// text the page shows (firewall_texts.h).
std::expected<std::uint16_t, std::string> run_firewall_allow(std::uint16_t port);

// Four lines that begin "FW=", "CAT=", "PROG=" and "PORT=", or the text the
// page shows when the firewall cannot be read (firewall_texts.h). `port` is
// the LAN server's last port, 0 before its first start.
std::expected<std::string, std::string> run_firewall_check(std::uint16_t port);

}  // namespace qel::platform

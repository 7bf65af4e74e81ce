#pragma once
// The work of `quelvane-firewall`, the small program that changes the
// firewall rules as root (started through pkexec when the application is not
// root, so the user is asked for a password once). It accepts only
// "allow <port>" and passes every tool an argument vector, never a shell.

#include <chrono>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace qel::platform {

inline constexpr std::string_view kFirewallHelperName = "quelvane-firewall";

// The tools' runs together may take this long. Past it the helper leaves the
// running tool alone and ends with kFirewallHelperTimedOut. An exit code has
// only 8 bits, so the application turns that code into the "still running"
// code 259 that the page is told on every system.
inline constexpr std::chrono::seconds kFirewallHelperTimeLimit{30};
inline constexpr int kFirewallHelperTimedOut = 124;
inline constexpr std::uint32_t kFirewallStillRunningCode = 259;
// Arguments other than "allow <1..65535>".
inline constexpr int kFirewallHelperUsage = 2;

// Replaces the LAN rule of the active firewall (firewalld first, else ufw;
// none active: nothing to do) so that it admits the TCP port of `arguments`
// ("allow", port). Gives the exit code: 0, a failing tool's own code (128 +
// the signal for one ended by a signal), 1 for a tool that could not be
// started or read, kFirewallHelperTimedOut or kFirewallHelperUsage. Reasons go to `errors`.
int run_firewall_helper(std::span<const std::string> arguments, std::chrono::milliseconds time_limit,
                        std::ostream& errors);

}  // namespace qel::platform

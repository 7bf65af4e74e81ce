#pragma once
// The Linux side of the firewall functions of platform/firewall.h, with what
// the defaults decide made explicit for tests.

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>

namespace qel::platform {

struct FirewallAllowSetup {
    std::string helper_path;  // absolute path of quelvane-firewall
    bool running_as_root = false;
};

// The helper beside the running program; root by the effective user.
FirewallAllowSetup default_firewall_allow_setup();

// Runs the helper, through pkexec unless running as root, with no time limit
// of its own: the wait includes the user's time at the password prompt, and
// the helper bounds the firewall work.
std::expected<std::uint16_t, std::string> run_firewall_allow(std::uint16_t port, const FirewallAllowSetup& setup);

// The check with `time_limit` for each tool run.
std::expected<std::string, std::string> run_firewall_check(std::uint16_t port, std::chrono::milliseconds time_limit);

}  // namespace qel::platform

// quelvane-firewall: changes the firewall rule for the LAN server as root.
// The application starts it through pkexec with "allow <port>".
#include <iostream>
#include <string>
#include <vector>

#include "platform/linux/firewall_helper.h"

int main(int argc, char** argv) {
    try {
        const std::vector<std::string> arguments(argv + 1, argv + argc);
        return qel::platform::run_firewall_helper(arguments, qel::platform::kFirewallHelperTimeLimit, std::cerr);
    } catch (const std::exception& failure) {
        std::cerr << qel::platform::kFirewallHelperName << ": " << failure.what() << '\n';
        return 1;
    }
}

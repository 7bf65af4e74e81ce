#pragma once
// This computer's network adapters and the local address that routing picks
// towards a given host: what the LAN address list is made of.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qel::platform {

// An IPv4 address as its four bytes in network order.
using Ipv4Address = std::array<std::uint8_t, 4>;

struct NetworkAdapter {
    std::string friendly_name;  // the name a user sees for the adapter
    std::string description;    // what the system says about the kind of adapter
    bool up = false;            // operationally up: it can carry traffic now
    std::vector<Ipv4Address> ipv4_addresses;  // in the order the system lists them
};

// The adapters in the order the system lists them. An adapter the system
// cannot be asked about is simply absent; a failed query gives no adapter.
std::vector<NetworkAdapter> network_adapters();

struct ProbeTarget {
    Ipv4Address address{192, 168, 1, 1};
    std::uint16_t port = 9;  // the discard port
};

// The local address through which routing would reach `target`, learnt by
// connecting a UDP socket, which sends no packet. Nothing when there is no
// route or any step fails.
std::optional<Ipv4Address> route_probe_source(const ProbeTarget& target = {});

}  // namespace qel::platform

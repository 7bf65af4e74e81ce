#pragma once
// Recognises the adapters of virtual machines, containers, VPN and tunnel
// software, remote-access tools, Bluetooth networking, packet capture and
// loopback or pseudo interfaces by their name or description, so that their
// addresses can be offered after those of the real LAN adapters.

#include <string_view>

namespace qel::lan {

// True when `text`, lower-cased by the full Unicode mapping, contains one of
// the virtual-adapter words anywhere (no word boundaries). Bytes that are not
// well-formed UTF-8 stand for U+FFFD and never match a word themselves.
bool is_virtual_adapter(std::string_view text);

}  // namespace qel::lan

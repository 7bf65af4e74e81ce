/*
 * Lists the network adapters with their IPv4 addresses, and finds the local address the system
 * would use to reach a given target. The listing walks the linked entries Windows writes into one
 * buffer and copies what it needs, so the result outlives that buffer. The probe connects a UDP
 * socket and reads its local address back. Failures come back as an empty list or an empty
 * optional, without a reason.
 */
#include "platform/network_adapters.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <windows.h>

#include <cstring>
#include <memory>

#include "platform/windows/wide_text.h"
#include "platform/windows/winsock_session.h"

namespace qel::platform {
namespace {

// The list of every adapter with its IPv4 unicast addresses; the buffer
// grows while the system says it is too small (adapters may come meanwhile).
std::unique_ptr<std::byte[]> adapter_list() {
    // In and out: on ERROR_BUFFER_OVERFLOW the call stores the size it needs here, and the next
    // attempt allocates that much. After four attempts the result is null.
    ULONG size = 16 * 1024;
    for (int attempt = 0; attempt < 4; ++attempt) {
        auto buffer = std::make_unique<std::byte[]>(size);
        const ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
        const ULONG result = ::GetAdaptersAddresses(AF_INET, flags, nullptr,
                                                    reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.get()), &size);
        if (result == NO_ERROR) return buffer;
        if (result != ERROR_BUFFER_OVERFLOW) return nullptr;
    }
    return nullptr;
}

}  // namespace

std::vector<NetworkAdapter> network_adapters() {
    std::vector<NetworkAdapter> adapters;
    const auto buffer = adapter_list();
    if (!buffer) return adapters;
    // The entries, their names and their addresses all point into buffer, which must stay alive
    // throughout the loop.
    for (auto* entry = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.get()); entry; entry = entry->Next) {
        NetworkAdapter adapter;
        if (entry->FriendlyName) adapter.friendly_name = windows::utf8_from_wide(entry->FriendlyName);
        if (entry->Description) adapter.description = windows::utf8_from_wide(entry->Description);
        adapter.up = entry->OperStatus == IfOperStatusUp;
        for (auto* unicast = entry->FirstUnicastAddress; unicast; unicast = unicast->Next) {
            const SOCKADDR* address = unicast->Address.lpSockaddr;
            if (!address || address->sa_family != AF_INET) continue;
            Ipv4Address ip;
            // sin_addr is in network byte order, so a plain copy puts the first number of the
            // dotted form in ip[0], with no swapping.
            std::memcpy(ip.data(), &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, ip.size());
            adapter.ipv4_addresses.push_back(ip);
        }
        adapters.push_back(std::move(adapter));
    }
    return adapters;
}

std::optional<Ipv4Address> route_probe_source(const ProbeTarget& target) {
    if (!windows::winsock_started()) return std::nullopt;
    const SOCKET raw = ::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (raw == INVALID_SOCKET) return std::nullopt;
    // Closes the socket on every return below. A SOCKET is as wide as a pointer, so it survives
    // the casts to void* and back.
    const std::unique_ptr<void, void (*)(void*)> closer(reinterpret_cast<void*>(raw), [](void* s) {
        ::closesocket(reinterpret_cast<SOCKET>(s));
    });
    // A UDP connect only fixes the peer: the system picks the route and the
    // local address, and nothing is sent.
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    std::memcpy(&peer.sin_addr, target.address.data(), target.address.size());
    // Only the port needs htons; the address bytes are already in network order.
    peer.sin_port = htons(target.port);
    if (::connect(raw, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) return std::nullopt;
    sockaddr_in local{};
    int length = sizeof local;
    if (::getsockname(raw, reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET)
        return std::nullopt;
    Ipv4Address source;
    std::memcpy(source.data(), &local.sin_addr, source.size());
    if (source == Ipv4Address{0, 0, 0, 0}) return std::nullopt;  // no route chose an address
    return source;
}

}  // namespace qel::platform

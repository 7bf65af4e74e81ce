#include "platform/network_adapters.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <system_error>

#include "platform/linux/network_adapters_linux.h"
#include "platform/unique_fd.h"

namespace qel::platform {
namespace linux_net {
namespace {

// tun_flags holds the flags the device was created with (linux/if_tun.h).
constexpr unsigned long kTunDevice = 0x0001;
constexpr unsigned long kTapDevice = 0x0002;

std::string first_line_of(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

std::string devtype_of(const std::filesystem::path& link) {
    std::ifstream in(link / "uevent");
    constexpr std::string_view key = "DEVTYPE=";
    for (std::string line; std::getline(in, line);)
        if (line.starts_with(key)) return line.substr(key.size());
    return {};
}

bool is_below(const std::filesystem::path& path, const std::filesystem::path& folder) {
    auto [folder_end, path_at] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return folder_end == folder.end() && path_at != path.end();
}

}  // namespace

// Linux keeps no description of an adapter, only facts about the link, and
// the virtual-adapter words must be able to find virtual links in it. So the
// description is made of these words, in this order, joined by blanks:
//   "loopback"  the interface is a loopback interface (IFF_LOOPBACK);
//   "virtual"   its sysfs entry resolves below devices/virtual, i.e. no
//               hardware device stands behind it (veth, bridge, tun, dummy,
//               wireguard, docker0, lo ...);
//   DEVTYPE     the kind the kernel reports in its uevent, when it has one
//               ("bridge", "wireguard", "vlan", "wlan" ...);
//   "tun"/"tap" it is a TUN or TAP device (it has tun_flags).
// A physical Ethernet adapter thus gets an empty description. An address
// label such as "eth0:1" is described by its interface, "eth0".
std::string link_description(std::string_view interface_name, unsigned flags, const std::filesystem::path& sysfs_root) {
    std::vector<std::string> words;
    if (flags & IFF_LOOPBACK) words.emplace_back("loopback");

    const std::string_view device = interface_name.substr(0, interface_name.find(':'));
    const bool names_a_link = !device.empty() && device != "." && device != ".." &&
                              device.find('/') == std::string_view::npos;
    if (names_a_link) {
        const std::filesystem::path link = sysfs_root / "class" / "net" / device;
        std::error_code error;
        const auto resolved = std::filesystem::canonical(link, error);
        if (!error) {
            const auto virtual_devices = std::filesystem::canonical(sysfs_root / "devices" / "virtual", error);
            if (!error && is_below(resolved, virtual_devices)) words.emplace_back("virtual");
            if (std::string devtype = devtype_of(resolved); !devtype.empty()) words.push_back(std::move(devtype));
            if (const std::string tun_flags = first_line_of(resolved / "tun_flags"); !tun_flags.empty()) {
                const unsigned long value = std::strtoul(tun_flags.c_str(), nullptr, 16);
                if (value & kTunDevice) words.emplace_back("tun");
                if (value & kTapDevice) words.emplace_back("tap");
            }
        }
    }

    std::string description;
    for (const auto& word : words) {
        if (!description.empty()) description += ' ';
        description += word;
    }
    return description;
}

std::vector<NetworkAdapter> network_adapters_described_from(const std::filesystem::path& sysfs_root) {
    ifaddrs* raw = nullptr;
    if (getifaddrs(&raw) != 0) return {};
    const std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> list(raw, &freeifaddrs);

    // getifaddrs gives one entry per link and per address; an adapter is all
    // the entries of one interface name, in the order the names first appear.
    struct Found {
        NetworkAdapter adapter;
        unsigned flags = 0;
    };
    std::vector<Found> found;
    for (const ifaddrs* entry = list.get(); entry; entry = entry->ifa_next) {
        if (!entry->ifa_name) continue;
        auto at = std::ranges::find(found, std::string_view(entry->ifa_name),
                                    [](const Found& f) { return std::string_view(f.adapter.friendly_name); });
        if (at == found.end()) {
            Found adapter;
            adapter.adapter.friendly_name = entry->ifa_name;
            adapter.flags = entry->ifa_flags;
            found.push_back(std::move(adapter));
            at = std::prev(found.end());
        }
        if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET) {
            sockaddr_in address;
            std::memcpy(&address, entry->ifa_addr, sizeof address);
            Ipv4Address bytes;
            std::memcpy(bytes.data(), &address.sin_addr.s_addr, bytes.size());
            at->adapter.ipv4_addresses.push_back(bytes);
        }
    }

    std::vector<NetworkAdapter> adapters;
    adapters.reserve(found.size());
    for (auto& [adapter, flags] : found) {
        adapter.up = (flags & IFF_UP) && (flags & IFF_RUNNING);
        adapter.description = link_description(adapter.friendly_name, flags, sysfs_root);
        adapters.push_back(std::move(adapter));
    }
    return adapters;
}

}  // namespace linux_net

std::vector<NetworkAdapter> network_adapters() { return linux_net::network_adapters_described_from(linux_net::kSysfsRoot); }

std::optional<Ipv4Address> route_probe_source(const ProbeTarget& target) {
    const UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0) return std::nullopt;

    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    any.sin_port = 0;
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) return std::nullopt;

    // A UDP connect only fixes the peer: the kernel picks the route and the
    // local address, and nothing is sent.
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    std::memcpy(&peer.sin_addr.s_addr, target.address.data(), target.address.size());
    peer.sin_port = htons(target.port);
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) return std::nullopt;

    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET)
        return std::nullopt;
    Ipv4Address source;
    std::memcpy(source.data(), &local.sin_addr.s_addr, source.size());
    return source;
}

}  // namespace qel::platform

// This computer's adapters and the route probe, from the real system (on
// loopback only) and, for the adapter descriptions, from a small fake sysfs
// tree.

#include <gtest/gtest.h>

#include <net/if.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/linux/network_adapters_linux.h"
#include "platform/network_adapters.h"

namespace qel::platform {
namespace {

namespace fs = std::filesystem;

// The shape of /sys for a few links: class/net/<name> links into devices/,
// where a link without hardware sits below devices/virtual.
class FakeSysfs {
public:
    FakeSysfs() {
        std::random_device random;
        root_ = fs::temp_directory_path() / ("qel-sysfs-" + std::to_string(random()));
        fs::create_directories(root_ / "class" / "net");
        add("eth0", "devices/pci0000:00/0000:00:03.0/virtio2/net/eth0", "INTERFACE=eth0\nIFINDEX=2\n");
        add("wlan0", "devices/pci0000:00/0000:00:14.3/net/wlan0", "DEVTYPE=wlan\nINTERFACE=wlan0\n");
        add("lo", "devices/virtual/net/lo", "INTERFACE=lo\nIFINDEX=1\n");
        add("wg0", "devices/virtual/net/wg0", "DEVTYPE=wireguard\nINTERFACE=wg0\nIFINDEX=5\n");
        add("br0", "devices/virtual/net/br0", "DEVTYPE=bridge\nINTERFACE=br0\n");
        add("tun0", "devices/virtual/net/tun0", "INTERFACE=tun0\n", "0x1001\n");
        add("tap0", "devices/virtual/net/tap0", "INTERFACE=tap0\n", "0x1002\n");
        // A folder whose name only begins like the virtual one.
        add("odd0", "devices/virtual_extra/net/odd0", "INTERFACE=odd0\n");
    }
    ~FakeSysfs() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    const fs::path& root() const { return root_; }

private:
    void add(const std::string& name, const std::string& device, const std::string& uevent,
             const std::string& tun_flags = {}) {
        fs::create_directories(root_ / device);
        std::ofstream(root_ / device / "uevent") << uevent;
        if (!tun_flags.empty()) std::ofstream(root_ / device / "tun_flags") << tun_flags;
        fs::create_directory_symlink(fs::path("../..") / device, root_ / "class" / "net" / name);
    }
    fs::path root_;
};

TEST(NetworkAdaptersTest, DescriptionFromWhatSysfsSaysOfTheLink) {
    const FakeSysfs sysfs;
    struct Case {
        std::string_view name;
        unsigned flags;
        std::string_view description;
    };
    const Case cases[] = {
        {"eth0", IFF_UP | IFF_RUNNING, ""},
        {"wlan0", 0, "wlan"},
        {"lo", IFF_LOOPBACK | IFF_UP, "loopback virtual"},
        {"wg0", 0, "virtual wireguard"},
        {"br0", 0, "virtual bridge"},
        {"tun0", 0, "virtual tun"},
        {"tap0", 0, "virtual tap"},
        {"odd0", 0, ""},
        {"wg0:backup", 0, "virtual wireguard"},  // an address label is described by its link
        {"eth0:1", 0, ""},
        {"gone0", 0, ""},  // no sysfs entry
        {"gone0", IFF_LOOPBACK, "loopback"},
        {"..", 0, ""},
        {"../net/wg0", 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(linux_net::link_description(c.name, c.flags, sysfs.root()), c.description) << c.name;
}

TEST(NetworkAdaptersTest, LoopbackAdapterAsTheSystemListsIt) {
    const auto adapters = network_adapters();
    const auto lo = std::ranges::find(adapters, std::string("lo"), &NetworkAdapter::friendly_name);
    ASSERT_NE(lo, adapters.end());
    EXPECT_TRUE(lo->up);
    EXPECT_EQ(lo->description, "loopback virtual");
    EXPECT_NE(std::ranges::find(lo->ipv4_addresses, Ipv4Address{127, 0, 0, 1}), lo->ipv4_addresses.end());
    for (const auto& a : adapters)
        EXPECT_EQ(std::ranges::count(adapters, a.friendly_name, &NetworkAdapter::friendly_name), 1) << a.friendly_name;
}

std::size_t open_descriptors() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

TEST(NetworkAdaptersTest, RouteProbeOnLoopbackAndItsSocketIsAlwaysClosed) {
    const std::size_t before = open_descriptors();
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(route_probe_source({.address = {127, 0, 0, 1}, .port = 9}), (Ipv4Address{127, 0, 0, 1}));
        // A datagram socket may not be connected to the broadcast address
        // without asking for broadcasts: connect fails, so nothing is found.
        EXPECT_EQ(route_probe_source({.address = {255, 255, 255, 255}, .port = 9}), std::nullopt);
    }
    EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
}  // namespace qel::platform

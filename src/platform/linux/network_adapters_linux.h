#pragma once
// Linux parts of the adapter list that tests drive with a fake sysfs tree.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/network_adapters.h"

namespace qel::platform::linux_net {

inline const std::filesystem::path kSysfsRoot = "/sys";

// The words that stand for an adapter's description (see the .cpp).
// `flags` are the interface's IFF_* flags.
std::string link_description(std::string_view interface_name, unsigned flags, const std::filesystem::path& sysfs_root);

// The adapters as getifaddrs lists them, described from `sysfs_root`.
std::vector<NetworkAdapter> network_adapters_described_from(const std::filesystem::path& sysfs_root);

}  // namespace qel::platform::linux_net

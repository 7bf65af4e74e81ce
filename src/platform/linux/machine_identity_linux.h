#pragma once
// The machine identity on Linux: the identifier of /etc/machine-id (older
// systems keep it only in D-Bus's copy) and the id of the root file system.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/machine_identity.h"

namespace qel::platform {

class LinuxMachineIdentity final : public MachineIdentity {
public:
    // The files are tried in order; the first holding a well-formed
    // identifier wins. The serial is that of the file system holding `root`.
    LinuxMachineIdentity(std::vector<std::filesystem::path> machine_id_files = {"/etc/machine-id",
                                                                                "/var/lib/dbus/machine-id"},
                         std::filesystem::path root = "/");

    std::optional<MachineId> machine_id() const override;
    std::optional<std::uint32_t> system_volume_serial() const override;

private:
    std::vector<std::filesystem::path> machine_id_files_;
    std::filesystem::path root_;
};

// The identifier in a machine-id file's text: 32 hexadecimal digits with
// white space around them; anything else is no identifier.
std::optional<MachineId> parse_machine_id(std::string_view text);

}  // namespace qel::platform

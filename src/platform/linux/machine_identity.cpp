#include "platform/linux/machine_identity_linux.h"

#include <sys/vfs.h>

#include <cstring>
#include <fstream>
#include <string>

#include <sodium.h>

#include "support/utf8_text.h"

namespace qel::platform {
namespace {

// A machine-id file holds 32 digits and a line feed; anything much longer
// is not one, and is not read whole.
constexpr std::streamsize kLongestMachineIdFile = 256;

std::optional<std::string> read_small_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(kLongestMachineIdFile + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad()) return std::nullopt;
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > static_cast<std::size_t>(kLongestMachineIdFile)) return std::nullopt;
    return text;
}

}  // namespace

std::optional<MachineId> parse_machine_id(std::string_view text) {
    const std::string_view digits = trim_white_space(text);
    if (digits.size() != 2 * MachineId{}.size()) return std::nullopt;
    MachineId id{};
    std::size_t decoded = 0;
    const char* end = nullptr;
    if (sodium_hex2bin(id.data(), id.size(), digits.data(), digits.size(), nullptr, &decoded, &end) != 0 ||
        decoded != id.size() || end != digits.data() + digits.size())
        return std::nullopt;
    return id;
}

LinuxMachineIdentity::LinuxMachineIdentity(std::vector<std::filesystem::path> machine_id_files,
                                           std::filesystem::path root)
    : machine_id_files_(std::move(machine_id_files)), root_(std::move(root)) {}

std::optional<MachineId> LinuxMachineIdentity::machine_id() const {
    for (const auto& file : machine_id_files_) {
        const auto text = read_small_file(file);
        if (!text) continue;
        if (auto id = parse_machine_id(*text)) return id;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> LinuxMachineIdentity::system_volume_serial() const {
    // The file system id is 64 bits (for ext4 and btrfs it comes from the
    // volume's UUID); its two halves are folded into the 32 bits a volume
    // serial has.
    struct statfs info {};
    if (statfs(root_.c_str(), &info) != 0) return std::nullopt;
    std::uint32_t halves[2];
    static_assert(sizeof halves == sizeof info.f_fsid);
    std::memcpy(halves, &info.f_fsid, sizeof halves);
    const std::uint32_t serial = halves[0] ^ halves[1];
    if (serial == 0) return std::nullopt;
    return serial;
}

const MachineIdentity& system_machine_identity() {
    static const LinuxMachineIdentity identity;
    return identity;
}

}  // namespace qel::platform

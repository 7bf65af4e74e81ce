/*
 * Builds the device text from a GUID derived from the machine id and the system volume's serial
 * number, and answers a command with it. The GUID comes from an HMAC-SHA256 keyed with the machine
 * id over the application's constant, so equal inputs give equal text and changing the constant
 * changes the GUID. A source that cannot be read leaves its part empty; only losing both is an
 * error.
 */
#include "desktop/device_fingerprint.h"

#include <array>
#include <cinttypes>
#include <cstdio>

#include <sodium.h>

namespace qel {
namespace {

// Names this application in the derivation, so its identifier differs from
// that of every other program deriving one from the same machine id.
constexpr std::array<std::uint8_t, 16> kApplicationId = {0x42, 0x85, 0x9c, 0x51, 0x4f, 0x7d, 0x40, 0x24,
                                                         0x9c, 0xf6, 0x66, 0x40, 0x60, 0x12, 0xff, 0x96};

}  // namespace

std::string application_machine_guid(const platform::MachineId& machine_id) {
    std::array<unsigned char, crypto_auth_hmacsha256_BYTES> mac{};
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, machine_id.data(), machine_id.size());
    crypto_auth_hmacsha256_update(&state, kApplicationId.data(), kApplicationId.size());
    crypto_auth_hmacsha256_final(&state, mac.data());
    // The state was derived from the machine id, so it is wiped from memory.
    sodium_memzero(&state, sizeof state);

    // Version 4 and the RFC 4122 variant, so the text reads as any GUID.
    mac[6] = static_cast<unsigned char>((mac[6] & 0x0F) | 0x40);
    // Keeps the low six bits and sets the top two to 10: 0x3C becomes 0xBC, so the seventeenth hex
    // digit is 8, 9, a or b.
    mac[8] = static_cast<unsigned char>((mac[8] & 0x3F) | 0x80);

    // Only the first 16 of the 32 MAC bytes are used; the extra char holds the terminating null
    // that sodium_bin2hex writes.
    std::array<char, 2 * 16 + 1> hex{};
    sodium_bin2hex(hex.data(), hex.size(), mac.data(), 16);
    const std::string_view digits(hex.data(), 32);
    std::string guid;
    guid.reserve(36);
    guid.append(digits.substr(0, 8)).append("-");
    guid.append(digits.substr(8, 4)).append("-");
    guid.append(digits.substr(12, 4)).append("-");
    guid.append(digits.substr(16, 4)).append("-");
    guid.append(digits.substr(20, 12));
    return guid;
}

CommandResult<std::string> compose_device_fingerprint(std::string_view guid_part,
                                                      std::optional<std::uint32_t> volume_serial) {
    std::string serial_part;
    // A serial of zero counts as missing.
    if (volume_serial && *volume_serial != 0) {
        std::array<char, 9> digits{};
        // Padding fixes the width at eight digits: 0x1A2B gives 00001A2B.
        std::snprintf(digits.data(), digits.size(), "%08" PRIX32, *volume_serial);
        serial_part.assign(digits.data(), 8);
    }
    if (guid_part.empty() && serial_part.empty()) return std::unexpected(CommandError{std::string(kNoDeviceIdText)});
    std::string fingerprint(guid_part);
    // Written even when one side is empty, so the reader can tell which part is missing.
    fingerprint += '|';
    fingerprint += serial_part;
    return fingerprint;
}

CommandResult<std::string> device_fingerprint(const platform::MachineIdentity& identity) {
    // Each source is read on its own; one failing never hides the other.
    const auto machine_id = identity.machine_id();
    const std::string guid_part = machine_id ? application_machine_guid(*machine_id) : std::string();
    return compose_device_fingerprint(guid_part, identity.system_volume_serial());
}

CommandResult<std::string> device_fingerprint() { return device_fingerprint(platform::system_machine_identity()); }

void run_device_fingerprint(CommandCall& call) { answer_with(call, device_fingerprint()); }

}  // namespace qel

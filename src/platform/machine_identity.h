#pragma once
// What identifies this computer: the operating system's machine identifier
// and the serial number of the volume the system runs from. Both are read
// afresh on every call.

#include <array>
#include <cstdint>
#include <optional>

namespace qel::platform {

// The machine's 128-bit identifier. Confidential: the program derives what
// it hands out from it and never passes it on as it is.
using MachineId = std::array<std::uint8_t, 16>;

class MachineIdentity {
public:
    virtual ~MachineIdentity() = default;
    // Nothing when no identifier can be read.
    virtual std::optional<MachineId> machine_id() const = 0;
    // Nothing when the serial cannot be read or is 0.
    virtual std::optional<std::uint32_t> system_volume_serial() const = 0;
};

// This computer's identity.
const MachineIdentity& system_machine_identity();

}  // namespace qel::platform

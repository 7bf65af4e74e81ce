#pragma once
// The command `device_fingerprint`: a text that identifies this computer,
// "{guid}|{serial}", read afresh on every call.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/command_result.h"
#include "platform/machine_identity.h"
#include "commands/command_call.h"

namespace qel {

inline constexpr std::string_view kNoDeviceIdText = "no-device-id";

// The machine identifier is confidential (anything that has it can pose as
// this computer to whoever else trusts it), so the page gets an identifier
// derived for this application alone: HMAC-SHA256 keyed with the machine id
// over a fixed application id, its first 16 bytes written as a version-4
// GUID in lower case. It is stable for the machine and tells nothing about
// the machine id itself.
std::string application_machine_guid(const platform::MachineId& machine_id);

// Joins the two parts: the GUID part, "|", and the serial as eight
// upper-case hexadecimal digits. A serial of 0 or none leaves its side
// empty; with both sides empty the result is the failure "no-device-id".
CommandResult<std::string> compose_device_fingerprint(std::string_view guid_part,
                                                      std::optional<std::uint32_t> volume_serial);

CommandResult<std::string> device_fingerprint(const platform::MachineIdentity& identity);
CommandResult<std::string> device_fingerprint();

// The row of the command table; the command has no arguments.
void run_device_fingerprint(CommandCall& call);

}  // namespace qel

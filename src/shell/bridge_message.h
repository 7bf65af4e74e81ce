#pragma once
// The text form of the command bridge between the page and the shell: what a
// page call sends, and the envelope its answer travels back in.

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/command_call.h"

namespace qel {

struct BridgeRequest {
    std::string key;   // the bridge key of this run
    std::string name;  // the command name
    CommandArgs args;
};

// Reads {"key", "cmd", "args"} or {"key", "cmd", "bytes": base64}.
std::expected<BridgeRequest, std::string> parse_bridge_request(std::string_view text);

// {"ok":true,"value":...} or {"ok":false,"error":...}, as the shell core's
// script expects it.
std::string bridge_reply_envelope(bool ok, const nlohmann::json& value);

// Compares two keys in time that does not depend on where they differ.
bool bridge_keys_equal(std::string_view a, std::string_view b);

// A fresh random key for one run of the program.
std::string new_bridge_key();

}  // namespace qel

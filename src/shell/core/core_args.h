#pragma once
// Reading the named arguments of a shell core command. A missing or
// mistyped argument is an error text that names the command and the
// argument, sent back to the page as the call's rejection.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/command_call.h"

namespace qel::core_args {

// The argument `name`, or null when it is absent (or the call carried bytes).
const nlohmann::json* find(const CommandCall& call, std::string_view name);

std::string invalid(const CommandCall& call, std::string_view name, std::string_view expected);

std::expected<std::string, std::string> text(const CommandCall& call, std::string_view name);
std::expected<std::optional<std::string>, std::string> optional_text(const CommandCall& call, std::string_view name);
std::expected<std::vector<std::string>, std::string> texts(const CommandCall& call, std::string_view name);
std::expected<std::uint32_t, std::string> unsigned_number(const CommandCall& call, std::string_view name);
std::expected<double, std::string> number(const CommandCall& call, std::string_view name);
// A byte array given as a JSON array of numbers from 0 to 255.
std::expected<std::vector<std::uint8_t>, std::string> bytes(const CommandCall& call, std::string_view name);

}  // namespace qel::core_args

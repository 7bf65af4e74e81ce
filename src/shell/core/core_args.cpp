/*
 * Reads one named argument from a call's JSON and checks its type, giving either the value or a
 * finished error text. The readers look the argument up through find, which treats null like an
 * absent argument, and word their errors through invalid. Of them only optional_text accepts an
 * absent argument. Nothing here answers the call; the command sends the rejection itself.
 */
#include "shell/core/core_args.h"

#include <cmath>
#include <limits>

namespace qel::core_args {

// The pointer leads into the call's own arguments, so it is good only while those stay unchanged.
const nlohmann::json* find(const CommandCall& call, std::string_view name) {
    const nlohmann::json* args = call.args.json();
    if (!args || !args->is_object()) return nullptr;
    auto it = args->find(name);
    if (it == args->end() || it->is_null()) return nullptr;
    return &*it;
}

std::string invalid(const CommandCall& call, std::string_view name, std::string_view expected) {
    return call.name + ": the argument \"" + std::string(name) + "\" must be " + std::string(expected);
}

std::expected<std::string, std::string> text(const CommandCall& call, std::string_view name) {
    const nlohmann::json* value = find(call, name);
    // An empty text passes; a command that needs more than that checks it itself.
    if (!value || !value->is_string()) return std::unexpected(invalid(call, name, "a text"));
    return value->get<std::string>();
}

std::expected<std::optional<std::string>, std::string> optional_text(const CommandCall& call, std::string_view name) {
    const nlohmann::json* value = find(call, name);
    // Absent is a success without a value, while a value of another type is still an error.
    if (!value) return std::optional<std::string>();
    if (!value->is_string()) return std::unexpected(invalid(call, name, "a text"));
    return value->get<std::string>();
}

std::expected<std::vector<std::string>, std::string> texts(const CommandCall& call, std::string_view name) {
    const nlohmann::json* value = find(call, name);
    if (!value || !value->is_array()) return std::unexpected(invalid(call, name, "a list of texts"));
    std::vector<std::string> out;
    for (const auto& item : *value) {
        // One wrong item refuses the whole list; an empty list is accepted.
        if (!item.is_string()) return std::unexpected(invalid(call, name, "a list of texts"));
        out.push_back(item.get<std::string>());
    }
    return out;
}

std::expected<std::uint32_t, std::string> unsigned_number(const CommandCall& call, std::string_view name) {
    const nlohmann::json* value = find(call, name);
    const auto wrong = [&] { return std::unexpected(invalid(call, name, "a whole number from 0 to 4294967295")); };
    if (!value || !value->is_number()) return wrong();
    // Read as a double, which holds each 32-bit whole number exactly, so that 3 and 3.0 both give
    // 3. The range is tested before the cast, as converting a double outside it would be
    // undefined; -1, 2.5 and 4294967296 are refused.
    const double d = value->get<double>();
    if (d < 0 || d > std::numeric_limits<std::uint32_t>::max() || std::floor(d) != d) return wrong();
    return static_cast<std::uint32_t>(d);
}

std::expected<double, std::string> number(const CommandCall& call, std::string_view name) {
    const nlohmann::json* value = find(call, name);
    if (!value || !value->is_number()) return std::unexpected(invalid(call, name, "a number"));
    return value->get<double>();
}

std::expected<std::vector<std::uint8_t>, std::string> bytes(const CommandCall& call, std::string_view name) {
    const nlohmann::json* value = find(call, name);
    const auto wrong = [&] { return std::unexpected(invalid(call, name, "a list of bytes (0 to 255)")); };
    if (!value || !value->is_array()) return wrong();
    std::vector<std::uint8_t> out;
    out.reserve(value->size());
    for (const auto& item : *value) {
        // Unlike unsigned_number, this wants a JSON integer: 255 passes, while 256, -1 and 1.0
        // each refuse the whole list.
        if (!item.is_number_unsigned() || item.get<std::uint64_t>() > 255) return wrong();
        out.push_back(static_cast<std::uint8_t>(item.get<std::uint64_t>()));
    }
    return out;
}

}  // namespace qel::core_args

/*
 * Checks one named argument at a time and converts it to the type the command body wants. The
 * argument readers fetch their value through member(), which rejects the call itself when a
 * required key is missing or the payload is bytes, and then test type and range. An empty outer
 * result therefore means that the call has already been answered, and the command should simply
 * stop.
 */
#include "commands/command_args.h"

#include <limits>

namespace qel {

// Arrays and objects are named by type alone, while numbers, strings and booleans also show their
// JSON text, such as integer 70000.
std::string describe_json_value(const nlohmann::json& value) {
    std::string type;
    switch (value.type()) {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::boolean: type = "boolean"; break;
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned: type = "integer"; break;
        case nlohmann::json::value_t::number_float: type = "floating point number"; break;
        case nlohmann::json::value_t::string: type = "string"; break;
        case nlohmann::json::value_t::array: return "array";
        case nlohmann::json::value_t::object: return "object";
        default: return "value";
    }
    std::string shown = value.dump();
    if (shown.size() > 40) shown = shown.substr(0, 37) + "...";
    return type + " " + shown;
}

void CommandArgReader::fail_with(const std::string& text) { call_.reply.reject(text); }

void CommandArgReader::refuse(std::string_view key, const std::string& reason) {
    fail_with("invalid args `" + std::string(key) + "` for command `" + call_.name + "`: " + reason);
}

std::string CommandArgReader::missing_state_text() const {
    return "command " + call_.name + " needs the shared state `state`, which is not registered";
}

// Null comes back in two cases: with `absent` set, an optional key is missing and nothing was
// answered; with it clear, the call has been refused. The pointer leads into the call's own
// arguments, so it must be used before the call is moved or changed.
const nlohmann::json* CommandArgReader::member(std::string_view key, bool optional, bool& absent) {
    absent = false;
    // Raw bytes hold no named arguments, so even an optional key is refused here; past this point
    // json() gives a value.
    if (call_.args.is_bytes()) {
        refuse(key, "command " + call_.name + " expected a value for key " + std::string(key) +
                        " but the IPC call used a bytes payload");
        return nullptr;
    }
    const nlohmann::json& args = *call_.args.json();
    const nlohmann::json* found = nullptr;
    // Arguments that are not an object count as lacking the key.
    if (args.is_object()) {
        auto it = args.find(key);
        if (it != args.end()) found = &*it;
    }
    if (!found) {
        if (optional) {
            absent = true;
            return nullptr;
        }
        refuse(key, "command " + call_.name + " missing required key " + std::string(key));
    }
    return found;
}

std::optional<std::string> CommandArgReader::text(std::string_view key) {
    bool absent;
    const nlohmann::json* v = member(key, false, absent);
    if (!v) return std::nullopt;
    if (!v->is_string()) {
        refuse(key, "invalid type: " + describe_json_value(*v) + ", expected a string");
        return std::nullopt;
    }
    return v->get<std::string>();
}

// The inner optional is empty when no value was given, the outer one when the argument was
// refused.
std::optional<std::optional<std::string>> CommandArgReader::optional_text(std::string_view key) {
    bool absent;
    const nlohmann::json* v = member(key, true, absent);
    if (absent || (v && v->is_null())) return std::optional<std::string>();
    if (!v) return std::nullopt;
    if (!v->is_string()) {
        refuse(key, "invalid type: " + describe_json_value(*v) + ", expected a string or null");
        return std::nullopt;
    }
    return std::optional<std::string>(v->get<std::string>());
}

namespace {

// Only integers written without fraction or exponent count; the JSON reader
// keeps those apart from floating-point numbers.
std::optional<std::uint64_t> as_unsigned_integer(const nlohmann::json& v) {
    // The parser stores non-negative integers as unsigned; the signed branch below covers values
    // built with a signed type.
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
    return std::nullopt;
}

}  // namespace

std::optional<std::uint16_t> CommandArgReader::port(std::string_view key) {
    bool absent;
    const nlohmann::json* v = member(key, false, absent);
    if (!v) return std::nullopt;
    auto n = as_unsigned_integer(*v);
    // Compared at 64 bits before narrowing, since 65536 would otherwise turn into port 0.
    if (!n || *n > std::numeric_limits<std::uint16_t>::max()) {
        refuse(key, "invalid value: " + describe_json_value(*v) + ", expected an integer from 0 to 65535");
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(*n);
}

std::optional<std::uint64_t> CommandArgReader::request_id(std::string_view key) {
    bool absent;
    const nlohmann::json* v = member(key, false, absent);
    if (!v) return std::nullopt;
    // An integer just above the 64-bit range is parsed as floating point, so it is refused too.
    auto n = as_unsigned_integer(*v);
    if (!n) {
        refuse(key, "invalid value: " + describe_json_value(*v) + ", expected an integer from 0 to 18446744073709551615");
        return std::nullopt;
    }
    return *n;
}

std::optional<double> CommandArgReader::number(std::string_view key) {
    bool absent;
    const nlohmann::json* v = member(key, false, absent);
    if (!v) return std::nullopt;
    // Integers pass as well and are converted to double.
    if (!v->is_number()) {
        refuse(key, "invalid type: " + describe_json_value(*v) + ", expected a number");
        return std::nullopt;
    }
    return v->get<double>();
}

std::shared_ptr<CallingWindow> CommandArgReader::calling_window() {
    if (!call_.window) fail_with("command " + call_.name + " needs the calling window, and the web view has none");
    return call_.window;
}

}  // namespace qel

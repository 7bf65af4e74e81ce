#pragma once
// Reading a command's arguments out of its call. A refused argument answers
// the call with "invalid args `{key}` for command `{name}`: {reason}" and
// gives nothing; the command then ends without running its body.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "commands/command_call.h"

namespace qel {

class CommandArgReader {
public:
    explicit CommandArgReader(CommandCall& call) : call_(call) {}

    std::optional<std::string> text(std::string_view key);
    // Absent covers a missing key and null.
    std::optional<std::optional<std::string>> optional_text(std::string_view key);
    std::optional<std::uint16_t> port(std::string_view key);
    std::optional<std::uint64_t> request_id(std::string_view key);
    std::optional<double> number(std::string_view key);

    // The shared record of type T from the shell's state store.
    template <class T>
    std::shared_ptr<T> state() {
        std::shared_ptr<T> value = call_.state ? call_.state->get<T>() : nullptr;
        if (!value) fail_with(missing_state_text());
        return value;
    }

    std::shared_ptr<CallingWindow> calling_window();
    std::shared_ptr<AppHandle> app_handle() { return call_.app; }

private:
    // The member for `key`, or nothing after the call was answered with the
    // refusal.
    const nlohmann::json* member(std::string_view key, bool optional, bool& absent);
    void refuse(std::string_view key, const std::string& reason);
    void fail_with(const std::string& text);
    std::string missing_state_text() const;

    CommandCall& call_;
};

// Describes a JSON value for a refusal: its type, and the value itself when
// it is short.
std::string describe_json_value(const nlohmann::json& value);

}  // namespace qel

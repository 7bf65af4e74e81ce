#pragma once
// Turning a command body's result into the call's answer.

#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/command_call.h"

namespace qel {

// A command's failure: one plain text, which the page's call fails with.
struct CommandError {
    std::string text;
};

template <class T>
using CommandResult = std::expected<T, CommandError>;

template <class T>
void answer_with(CommandCall& call, const CommandResult<T>& result) {
    if (!result) {
        call.reply.reject(result.error().text);
        return;
    }
    if constexpr (std::is_void_v<T>) call.reply.resolve(nullptr);
    else call.reply.resolve(nlohmann::json(*result));
}

}  // namespace qel

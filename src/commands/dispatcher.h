#pragma once
// The application's one command handler: picks the command by its exact name,
// reads its arguments, runs it and answers the call.

#include <span>
#include <string_view>

#include "commands/command_call.h"

namespace qel {

enum class CommandMode { sync, async };

struct CommandSpec {
    std::string_view name;
    CommandMode mode;
    // Reads the arguments and runs the body. A sync command answers before
    // it returns; an async one takes the call over and answers later.
    void (*run)(CommandCall& call);
};

// The command table: the one place where the application's commands are
// registered.
std::span<const CommandSpec> application_commands();

// Every command name has 8 to 18 bytes; anything else is unknown at once,
// without comparing or allocating.
inline constexpr std::size_t kShortestCommandName = 8;
inline constexpr std::size_t kLongestCommandName = 18;

const CommandSpec* find_command(std::span<const CommandSpec> table, std::string_view name);

// Runs the call when its name is in `table` and returns true; otherwise
// releases the call unanswered and returns false (the shell then answers
// "Command {name} not found").
bool dispatch_with(std::span<const CommandSpec> table, CommandCall&& call);

// The handler the shell calls for every page command that is not its own.
bool dispatch_invoke(CommandCall&& call);

}  // namespace qel

/*
 * Finds a call's command by name in a table and either runs it or gives the call up.
 */
#include "commands/dispatcher.h"

namespace qel {

const CommandSpec* find_command(std::span<const CommandSpec> table, std::string_view name) {
    if (name.size() < kShortestCommandName || name.size() > kLongestCommandName) return nullptr;
    for (const CommandSpec& spec : table)
        if (spec.name.size() == name.size() && spec.name == name) return &spec;
    return nullptr;
}

bool dispatch_with(std::span<const CommandSpec> table, CommandCall&& call) {
    const CommandSpec* spec = find_command(table, call.name);
    if (!spec) {
        CommandCall released = std::move(call);  // released here, unanswered
        return false;
    }
    // Owning the call here keeps it alive for the whole run; an async command may move it out of
    // `taken`.
    CommandCall taken = std::move(call);
    spec->run(taken);
    return true;
}

}  // namespace qel

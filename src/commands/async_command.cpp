/*
 * Runs a command's task on a runtime worker and turns an escaping exception into a rejected reply.
 */
#include "commands/async_command.h"

#include <exception>
#include <memory>

namespace qel {

void launch_async_command(CommandCall& call, AsyncCommandTask task, TaskRuntime& runtime) {
    runtime.spawn([task, &runtime, taken = std::move(call)]() mutable {
        // Copied first, because the task receives the call by move and the handlers still need
        // both.
        const Reply reply = taken.reply;
        const std::string name = taken.name;
        try {
            task(std::move(taken), runtime);
        } catch (const std::exception& e) {
            reply.reject("command " + name + " failed: " + e.what());
        } catch (...) {
            reply.reject("command " + name + " failed");
        }
    });
}

}  // namespace qel

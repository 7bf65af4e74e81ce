#pragma once
// Launching the asynchronous commands: the dispatcher hands the whole call to
// a task on the shared task runtime and returns at once; the task reads the
// arguments, runs the body there and answers the call when the body ends.

#include "commands/command_call.h"
#include "support/task_runtime.h"

namespace qel {

// What an asynchronous command does with its call on a runtime worker: read
// the arguments, start the body and see that the call is answered once.
using AsyncCommandTask = void (*)(CommandCall&& call, TaskRuntime& runtime);

// Moves `call` into a task of `runtime` that runs `task`. A task that ends by
// an exception answers the call with a text that names the command, so the
// page's call never stays pending because of it.
void launch_async_command(CommandCall& call, AsyncCommandTask task, TaskRuntime& runtime = TaskRuntime::shared());

}  // namespace qel

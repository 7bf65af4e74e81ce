#pragma once
// The printing commands as the command table runs them: they read their
// arguments from the call and answer it.

#include "printing/print_silent.h"
#include "commands/command_call.h"
#include "support/task_runtime.h"

namespace qel::printing {

// The rows of the command table. Each hands the call to a task of the shared
// task runtime and returns at once: every one of them may wait on the print
// scheduler, which the window must never do.
void list_printers_command(CommandCall& call);
void open_cash_drawer_command(CommandCall& call);
void print_silent_command(CommandCall& call);

// The tasks of `list_printers` and `open_cash_drawer`, on a runtime worker:
// they read the arguments there and talk to the scheduler on the blocking
// pool.
void run_list_printers(CommandCall&& call, TaskRuntime& runtime);
void run_list_printers_on(CommandCall&& call, TaskRuntime& runtime, platform::Spooler& spooler);
void run_open_cash_drawer(CommandCall&& call, TaskRuntime& runtime);
void run_open_cash_drawer_on(CommandCall&& call, TaskRuntime& runtime, platform::Spooler& spooler);

// The task of the asynchronous `print_silent`, on a runtime worker.
void run_print_silent(CommandCall&& call, TaskRuntime& runtime);
void run_print_silent_on(CommandCall&& call, TaskRuntime& runtime, const PrintPlatform& platform);

}  // namespace qel::printing

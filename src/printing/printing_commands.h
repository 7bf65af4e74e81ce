#pragma once
// The printing commands as the command table runs them: they read their
// arguments from the call and answer it.

#include "printing/print_silent.h"
#include "shell/command_call.h"
#include "support/task_runtime.h"

namespace qel::printing {

// The rows of the command table.
void list_printers_command(CommandCall& call);
void open_cash_drawer_command(CommandCall& call);
// Hands the call to a task of the shared task runtime and returns at once.
void print_silent_command(CommandCall& call);

// Synchronous, on the UI thread.
void run_list_printers(CommandCall& call, platform::Spooler& spooler = platform::system_spooler());
void run_open_cash_drawer(CommandCall& call, platform::Spooler& spooler = platform::system_spooler());

// The task of the asynchronous `print_silent`, on a runtime worker.
void run_print_silent(CommandCall&& call, TaskRuntime& runtime);
void run_print_silent_on(CommandCall&& call, TaskRuntime& runtime, const PrintPlatform& platform);

}  // namespace qel::printing

#include "printing/printing_commands.h"

#include <cmath>

#include "commands/async_command.h"
#include "commands/command_args.h"
#include "commands/command_result.h"
#include "printing/cash_drawer.h"
#include "printing/installed_printers.h"

namespace qel::printing {

void list_printers_command(CommandCall& call) { run_list_printers(call); }
void open_cash_drawer_command(CommandCall& call) { run_open_cash_drawer(call); }
void print_silent_command(CommandCall& call) { launch_async_command(call, run_print_silent); }

void run_list_printers(CommandCall& call, platform::Spooler& spooler) {
    auto list = installed_printers(spooler);
    if (!list) return answer_with(call, CommandResult<std::string>(std::unexpected(CommandError{list.error()})));
    // The page receives the list as a JSON text inside a string.
    answer_with(call, CommandResult<std::string>(printer_list_text(*list)));
}

void run_open_cash_drawer(CommandCall& call, platform::Spooler& spooler) {
    CommandArgReader args(call);
    auto printer = args.text("printer");
    if (!printer) return;
    auto opened = open_cash_drawer(spooler, *printer);
    if (!opened) return answer_with(call, CommandResult<void>(std::unexpected(CommandError{opened.error()})));
    answer_with(call, CommandResult<void>());
}

void run_print_silent(CommandCall&& call, TaskRuntime& runtime) {
    run_print_silent_on(std::move(call), runtime, system_print_platform());
}

void run_print_silent_on(CommandCall&& call, TaskRuntime& runtime, const PrintPlatform& platform) {
    CommandArgReader args(call);
    auto window = args.calling_window();
    if (!window) return;
    auto printer = args.text("printer");
    if (!printer) return;
    auto width = args.number("widthMm");
    if (!width) return;
    auto height = args.number("heightMm");
    if (!height) return;
    auto pdf = args.optional_text("pdf");
    if (!pdf) return;
    // A size that is not a finite number counts as not given.
    auto finite_or_zero = [](double mm) { return std::isfinite(mm) ? mm : 0.0; };
    PrintSilentRequest request{window->label(), std::move(*printer), finite_or_zero(*width), finite_or_zero(*height),
                               std::move(*pdf)};
    print_silent(std::move(request), platform, runtime, [reply = call.reply](std::expected<std::string, std::string> r) {
        if (r) reply.resolve(*r);
        else reply.reject(r.error());
    });
}

}  // namespace qel::printing

/*
 * Connects the page's printing calls to the spooler and carries the results back. Each command
 * goes from its table entry to a task, which fetches the system's spooler or platform and passes
 * it to the matching `_on` function, where the work is started. Listing printers and opening the
 * drawer answer through one shared helper on the blocking pool, while silent printing leaves the
 * choice of threads to `print_silent` and answers from its callback.
 */
#include "printing/printing_commands.h"

#include <cmath>
#include <expected>
#include <functional>
#include <type_traits>

#include "commands/async_command.h"
#include "commands/command_args.h"
#include "commands/command_result.h"
#include "printing/cash_drawer.h"
#include "printing/installed_printers.h"
#include "printing/printing_command_args.h"

namespace qel::printing {

namespace {

// Runs `work` on the blocking pool and answers `reply` with its value, its
// failure text unchanged, or the runtime's fault text.
template <class T>
void answer_from_blocking_pool(TaskRuntime& runtime, std::move_only_function<std::expected<T, std::string>()> work,
                               Reply reply) {
    using Outcome = std::expected<T, std::string>;
    runtime.spawn_blocking<Outcome>(std::move(work), [reply](std::expected<Outcome, TaskFault> ended) {
        // Two results are nested here: the outer one fails when the task itself faulted, the inner
        // one when the work ran and returned an error text.
        if (!ended) return reply.reject(ended.error().text);
        if (!*ended) return reply.reject(ended->error());
        // A void outcome holds no value to convert, so the page gets null.
        if constexpr (std::is_void_v<T>) reply.resolve(nullptr);
        else reply.resolve(nlohmann::json(**ended));
    });
}

}  // namespace

std::optional<PrintSilentArgs> read_print_silent_args(CommandCall& call) {
    CommandArgReader args(call);
    auto window = args.calling_window();
    if (!window) return std::nullopt;
    auto printer = args.text("printer");
    if (!printer) return std::nullopt;
    auto width = args.number("widthMm");
    if (!width) return std::nullopt;
    auto height = args.number("heightMm");
    if (!height) return std::nullopt;
    auto pdf = args.optional_text("pdf");
    // The outer optional is empty when the argument was refused; a `pdf` that was left out arrives
    // as a filled outer optional around an empty inner one.
    if (!pdf) return std::nullopt;
    return PrintSilentArgs{std::move(window), std::move(*printer), *width, *height, std::move(*pdf)};
}

std::optional<std::string> read_cash_drawer_printer(CommandCall& call) { return CommandArgReader(call).text("printer"); }

void list_printers_command(CommandCall& call) { launch_async_command(call, run_list_printers); }
void open_cash_drawer_command(CommandCall& call) { launch_async_command(call, run_open_cash_drawer); }
void print_silent_command(CommandCall& call) { launch_async_command(call, run_print_silent); }

void run_list_printers(CommandCall&& call, TaskRuntime& runtime) {
    run_list_printers_on(std::move(call), runtime, platform::system_spooler());
}

void run_list_printers_on(CommandCall&& call, TaskRuntime& runtime, platform::Spooler& spooler) {
    // The work holds the spooler by reference and may run after this function has returned, so the
    // spooler must outlive it.
    answer_from_blocking_pool<std::string>(
        runtime,
        [&spooler]() -> std::expected<std::string, std::string> {
            auto list = installed_printers(spooler);
            if (!list) return std::unexpected(list.error());
            // The page receives the list as a JSON text inside a string.
            return printer_list_text(*list);
        },
        call.reply);
}

void run_open_cash_drawer(CommandCall&& call, TaskRuntime& runtime) {
    run_open_cash_drawer_on(std::move(call), runtime, platform::system_spooler());
}

void run_open_cash_drawer_on(CommandCall&& call, TaskRuntime& runtime, platform::Spooler& spooler) {
    auto printer = read_cash_drawer_printer(call);
    if (!printer) return;
    answer_from_blocking_pool<void>(
        runtime, [&spooler, printer = std::move(*printer)] { return open_cash_drawer(spooler, printer); },
        call.reply);
}

void run_print_silent(CommandCall&& call, TaskRuntime& runtime) {
    run_print_silent_on(std::move(call), runtime, system_print_platform());
}

void run_print_silent_on(CommandCall&& call, TaskRuntime& runtime, const PrintPlatform& platform) {
    auto args = read_print_silent_args(call);
    if (!args) return;
    // A size that is not a finite number counts as not given.
    auto finite_or_zero = [](double mm) { return std::isfinite(mm) ? mm : 0.0; };
    // The request takes the window's label and not the shared pointer, so a running print does not
    // keep the window alive through it.
    PrintSilentRequest request{args->window->label(), std::move(args->printer), finite_or_zero(args->width_mm),
                               finite_or_zero(args->height_mm), std::move(args->pdf)};
    // This may run before `print_silent` returns, when a check fails, or later on a worker, so it
    // owns its copy of the reply.
    print_silent(std::move(request), platform, runtime, [reply = call.reply](std::expected<std::string, std::string> r) {
        if (r) reply.resolve(*r);
        else reply.reject(r.error());
    });
}

}  // namespace qel::printing

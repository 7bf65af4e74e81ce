/*
 * Takes the program from process start to exit status. run_application first claims the user's
 * data folder, then registers the shell's services, builds the configuration on a separate thread
 * and hands both to run_shell. Failures come back as values that are printed to standard error and
 * turned into an exit code, except that a later start which got the running window shown ends
 * quietly with 0.
 */
#include "main/startup.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "commands/dispatcher.h"
#include "config/identity.h"
#include "lan/lan_state.h"
#include "platform/startup_thread.h"
#include "shell/run_shell.h"
#include "shell/single_instance.h"
#include "shell/standard_services.h"

namespace qel {

ShellBuilder assemble_shell() {
    ShellBuilder builder;
    builder.register_service(make_updater_service());
    builder.register_service(make_process_service());
    builder.register_service(make_file_access_service());
    builder.register_service(make_link_opener_service());
    builder.manage(std::make_unique<LanState>());
    builder.set_command_handler(dispatch_invoke);
    return builder;
}

std::expected<AppContext, StartupFailure> build_context_on_startup_thread(AssetTable assets,
                                                                         std::size_t stack_bytes) {
    std::optional<AppContext> slot;
    std::string thread_report;
    // Borrows slot and thread_report from this frame, so the frame must outlive the thread; the
    // outcome comes back through these two variables.
    auto body = [&slot, &thread_report, assets = std::move(assets)]() mutable {
        // Nothing may unwind out of a thread's entry.
        try {
            slot.emplace(build_app_context(std::move(assets)));
        } catch (const std::exception& e) {
            thread_report = std::string("start-up thread failed: ") + e.what();
        } catch (...) {
            thread_report = "start-up thread failed";
        }
    };
    auto ran = platform::run_on_thread_with_stack(stack_bytes, std::move(body));
    if (!ran) {
        if (ran.error().failure == platform::ThreadFailure::cannot_create)
            return std::unexpected(StartupFailure{"unable to create thread with 8MiB stack: " + ran.error().system_text, false});
        return std::unexpected(StartupFailure{"failed to join the start-up thread: " + ran.error().system_text, false});
    }
    // A report is set only when building threw, and this is the one failure here that asks for an
    // immediate exit.
    if (!thread_report.empty())
        return std::unexpected(StartupFailure{
            thread_report + "\ncreating the generated application configuration failed with a fatal error", true});
    if (!slot) return std::unexpected(StartupFailure{"the start-up thread ended without a result", false});
    return std::move(*slot);
}

int run_application(AssetTable assets) {
    // A second start on this user's data gives way to the program running on it.
    auto claim = claim_data_folder(identity::kIdentifier, page_data_folder());
    if (!claim) {
        if (claim.error() == LaterStart::window_shown) return 0;
        std::fputs("Quelvane is already running on this computer's data (in another session)\n", stderr);
        return kAlreadyRunningExit;
    }
    ShellBuilder builder = assemble_shell();
    auto context = build_context_on_startup_thread(std::move(assets));
    if (!context) {
        std::fprintf(stderr, "%s\n", context.error().report.c_str());
        std::fflush(stderr);
        // _Exit runs no destructors and no exit handlers and need not flush streams, hence the
        // fflush above.
        if (context.error().exit_at_once) std::_Exit(kFatalStartupExit);
        return kFatalStartupExit;
    }
    // The callback reaches the claim by reference, and claim lives in this frame until run_shell
    // has returned, so a later start can bring the window forward as long as the shell runs.
    auto ran = run_shell(std::move(builder), std::move(*context),
                         [&claim](Shell& shell) { (*claim)->on_later_start([&shell] { shell.present(); }); });
    if (!ran) {
        std::fprintf(stderr, "error while running Quelvane: %s\n", ran.error().c_str());
        return kFatalStartupExit;
    }
    return *ran;
}

}  // namespace qel

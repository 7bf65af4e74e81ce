// The firewall on Windows: the rule change runs netsh in a "cmd.exe" that the
// user lets run as administrator (ShellExecuteExW "runas", which shows the
// consent prompt); the check runs a PowerShell script as the user.
#include "platform/firewall.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/firewall_texts.h"
#include "platform/process_runner.h"
#include "platform/program_path.h"
#include "platform/windows/firewall_text.h"
#include "platform/windows/system_message.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/wide_text.h"

namespace qel::platform {

// Blocks the caller through the consent prompt and then for at most kFirewallCheckTimeLimit; a
// start that fails and a start that yields no process both return before any wait.
std::expected<std::uint16_t, std::string> run_firewall_allow(std::uint16_t port) {
    // Kept in a named local because `run` stores only a pointer to its characters, which must stay
    // valid through ShellExecuteExW.
    const std::wstring parameters = windows::wide_from_utf8(windows::netsh_command_text(program_path_text(), port));
    SHELLEXECUTEINFOW run{};
    run.cbSize = sizeof run;
    // NOCLOSEPROCESS hands back the process handle needed for the wait and exit code, FLAG_NO_UI
    // leaves error reporting to the returned text, and NOASYNC completes the launch before the
    // call returns.
    run.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    run.lpVerb = L"runas";
    run.lpFile = L"cmd.exe";
    run.lpParameters = parameters.c_str();
    run.nShow = SW_HIDE;
    if (!::ShellExecuteExW(&run)) {
        // Read first, since later system calls may overwrite the thread's last error.
        const DWORD error = ::GetLastError();
        return std::unexpected(windows::elevation_start_failure_text(
            error, windows::system_message(windows::hresult_from_win32(error))));
    }
    const windows::UniqueHandle process(run.hProcess);
    // ShellExecuteExW can succeed without supplying a process handle.
    if (!process) return std::unexpected(firewall_start_failed_text("no process was started"));
    // The wait result is not examined: after a timeout the exit-code query succeeds with 259,
    // which becomes a failure text, while the elevated process keeps running.
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kFirewallCheckTimeLimit);
    ::WaitForSingleObject(process.get(), static_cast<DWORD>(wait.count()));
    DWORD code = 0;
    std::expected<std::uint32_t, std::string> exit_code = code;
    if (::GetExitCodeProcess(process.get(), &code)) exit_code = code;
    else exit_code = std::unexpected(windows::system_message(::GetLastError()));
    return windows::elevated_run_outcome(port, exit_code);
}

std::expected<std::string, std::string> run_firewall_check(std::uint16_t port) {
    const auto arguments =
        windows::powershell_arguments(windows::firewall_check_script(program_path_text(), port));
    ProcessOptions options;
    options.time_limit = kFirewallCheckTimeLimit;
    const auto result = run_process(windows::kPowerShellProgram, arguments, options);
    if (!result) return std::unexpected(firewall_reader_failed_text(result.error().text));
    // WAIT_TIMEOUT (258) is also a Win32 error code, so the system has a message for it; output
    // gathered before the timeout is dropped.
    if (result->end == ProcessEnd::timed_out)
        return std::unexpected(firewall_reader_failed_text(windows::system_message(WAIT_TIMEOUT)));
    // The script's exit code is not consulted here; the outcome is made from the two output
    // streams.
    return firewall_check_outcome(result->standard_output, result->standard_error);
}

}  // namespace qel::platform

#pragma once
// The texts a Windows firewall backend hands to the system: the elevated
// "cmd.exe" line of netsh commands that replaces the LAN rules, the
// PowerShell script that reads how the firewall stands, the command line that
// carries that script, and the answers made from what the system reports.
// Plain functions with no Windows headers, so they are built and tested on
// every platform; texts are UTF-8 and become UTF-16 only at the system call.

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace qel::platform::windows {

// Whether `program_path` may stand between double quotes in a "cmd.exe"
// line. Not when it holds "%" (variable expansion happens inside quotes
// too), "!" (delayed expansion), a double quote (it would end the quoting),
// a control character (U+0000-U+001F, U+007F-U+009F; a line break ends the
// command) or bytes that are not UTF-8.
bool program_path_fits_command_line(std::string_view program_path);

// The parameters of the elevated "cmd.exe": "/c " and the netsh commands
// that delete the earlier inbound rules for the program and the two rule
// names, then add the program rule and the TCP port rule. The program's
// commands are left out when the path is empty or does not fit the line
// (program_path_fits_command_line); the port rule is added all the same.
std::string netsh_command_text(std::string_view program_path, std::uint16_t port);

// `text` for a single-quoted PowerShell string: every character that
// PowerShell takes as a single quote (U+0027 and U+2018 to U+201B) doubled as
// itself. Nothing else changes.
std::string powershell_quoted(std::string_view text);

// The one-line check script: profiles, network categories, the enabled
// inbound rules for the program and those with the rule names, as the four
// lines "FW=", "CAT=", "PROG=" and "PORT=".
std::string firewall_check_script(std::string_view program_path, std::uint16_t port);

// The arguments for "powershell.exe" that run `script`.
inline constexpr std::string_view kPowerShellProgram = "powershell.exe";
std::array<std::string, 6> powershell_arguments(std::string script);

// One command line from `args` by the Microsoft C run-time's rules, so that
// the started program's argument parsing gets every argument back unchanged:
// an empty argument or one with a blank or a tab goes in double quotes, a
// double quote is preceded by a backslash, and backslashes directly before a
// double quote or the closing quote are doubled. Arguments are separated by
// one blank.
std::string windows_command_line(std::span<const std::string> args);

// HRESULT_FROM_WIN32: codes that are 0 or negative as signed 32-bit numbers
// stay as they are; others become 0x8007xxxx with their low 16 bits.
std::uint32_t hresult_from_win32(std::uint32_t code);

// ERROR_CANCELLED: the user turned the elevation down.
inline constexpr std::uint32_t kErrorCancelled = 1223;

// The answer when the elevated start failed with `last_error`;
// `system_message` is the system's text for hresult_from_win32(last_error).
// Trailing tabs, line ends and blanks (code points 9 to 13 and 32) are cut.
std::string elevation_start_failure_text(std::uint32_t last_error, std::string_view system_message);

// The answer once the elevated line was waited for, from the exit-code query:
// its code, or the system's text for the query's error. Exit code 0 gives
// the port; another code "netsh ตอบรหัส {code}", written unsigned (259 when
// the line still ran after the wait). A failed query is a failure with the
// system's text: nothing then says that the rules were changed.
std::expected<std::uint16_t, std::string> elevated_run_outcome(
    std::uint16_t port, const std::expected<std::uint32_t, std::string>& exit_code_query);

// The exit code a process reports while it still runs.
inline constexpr std::uint32_t kStillActive = 259;

}  // namespace qel::platform::windows

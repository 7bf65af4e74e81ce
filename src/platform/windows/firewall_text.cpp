/*
 * Builds the command texts that set and inspect firewall rules for a program and a port, and turns
 * the outcome of an elevated run into the port or an error text. Nothing is executed here. The
 * program path is treated in two ways: the netsh line leaves out a path that cmd.exe could
 * misread, while the PowerShell script takes it with its single quotes doubled.
 */
#include "platform/windows/firewall_text.h"

#include "platform/firewall.h"
#include "platform/firewall_texts.h"
#include "support/utf8_text.h"

namespace qel::platform::windows {

namespace {

// What a "cmd.exe" line makes of a character even between double quotes.
bool breaks_cmd_quoting(unsigned char byte) {
    return byte < 0x20 || byte == 0x7F || byte == '%' || byte == '!' || byte == '"';
}

// The characters PowerShell takes for a single quote, as UTF-8: U+0027 and
// U+2018 to U+201B (E2 80 98 to E2 80 9B).
std::size_t single_quote_length(std::string_view text, std::size_t at) {
    if (text[at] == '\'') return 1;
    // Three bytes must remain before the next two are looked at, so a sequence cut off at the end
    // of the text counts as no quote.
    if (text.size() - at >= 3 && static_cast<unsigned char>(text[at]) == 0xE2 &&
        static_cast<unsigned char>(text[at + 1]) == 0x80) {
        const auto last = static_cast<unsigned char>(text[at + 2]);
        if (last >= 0x98 && last <= 0x9B) return 3;
    }
    return 0;
}

// Cut from the end of a system message: tabs, line ends and blanks.
std::string_view without_trailing_line_space(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || (text.back() >= '\t' && text.back() <= '\r')))
        text.remove_suffix(1);
    return text;
}

// After the port in the check script, up to the rule names; then after them.
constexpr std::string_view kScriptAfterPort =
    R"ps(; $fw=(Get-NetFirewallProfile | ForEach-Object { "$($_.Name)=$($_.Enabled)" }) -join ','; $cat=(Get-NetConnectionProfile | ForEach-Object { $_.NetworkCategory }) -join ','; $pr=(Get-NetFirewallApplicationFilter | Where-Object { $_.Program -and ($_.Program -ieq $p) } | Get-NetFirewallRule | Where-Object { $_.Enabled -eq 'True' -and $_.Direction -eq 'Inbound' } | ForEach-Object { "$($_.Action)|$($_.Profile)" }) -join ','; $po=(Get-NetFirewallRule -DisplayName ')ps";
// Begins by closing the quote around the rule names. The script prints four lines, and in PROG and
// PORT each enabled inbound rule is one "Action|Profile" pair, joined by commas.
constexpr std::string_view kScriptAfterRuleNames = R"ps(' | Where-Object { $_.Enabled -eq 'True' -and $_.Direction -eq 'Inbound' } | ForEach-Object { "$($_.Action)|$($_.Profile)" }) -join ','; "FW=$fw"; "CAT=$cat"; "PROG=$pr"; "PORT=$po"; exit 0)ps";

}  // namespace

bool program_path_fits_command_line(std::string_view program_path) {
    // Valid UTF-8 makes C2 a lead byte followed by 80 to BF, so the test below needs only the
    // upper bound: C2 85 is refused, C2 A0 passes.
    if (!is_valid_utf8(program_path)) return false;
    for (std::size_t i = 0; i < program_path.size(); ++i) {
        const auto byte = static_cast<unsigned char>(program_path[i]);
        if (breaks_cmd_quoting(byte)) return false;
        // U+0080 to U+009F are C2 80 to C2 9F.
        if (byte == 0xC2 && i + 1 < program_path.size() && static_cast<unsigned char>(program_path[i + 1]) <= 0x9F)
            return false;
    }
    return true;
}

// The deletes come before the adds because netsh adds a second rule of the same name instead of
// replacing the first. The single & runs each command whatever the one before returned, since a
// delete that matches nothing fails. The exit code of the line is that of its last command, the
// adding of the port rule.
std::string netsh_command_text(std::string_view program_path, std::uint16_t port) {
    const std::string program_rule(kProgramRuleName);
    const std::string port_rule(kPortRuleName);
    // Without a usable path only the port rule is added, but an old program rule is still deleted
    // by its name.
    const bool with_program = !program_path.empty() && program_path_fits_command_line(program_path);
    const std::string path(program_path);

    std::string text = "/c ";
    if (with_program)
        text += "netsh advfirewall firewall delete rule name=all dir=in program=\"" + path + "\" >nul 2>&1 & ";
    text += "netsh advfirewall firewall delete rule name=\"" + port_rule + "\" >nul 2>&1 & ";
    text += "netsh advfirewall firewall delete rule name=\"" + program_rule + "\" >nul 2>&1 & ";
    if (with_program)
        text += "netsh advfirewall firewall add rule name=\"" + program_rule + "\" dir=in action=allow program=\"" + path +
                "\" enable=yes profile=any >nul 2>&1 & ";
    text += "netsh advfirewall firewall add rule name=\"" + port_rule +
            "\" dir=in action=allow protocol=TCP localport=" + std::to_string(port) + " profile=any >nul 2>&1";
    return text;
}

// Doubling keeps the character inside a single-quoted PowerShell string: O'Brien becomes O''Brien,
// and a three-byte quote is repeated whole. The caller adds the surrounding quotes.
std::string powershell_quoted(std::string_view text) {
    std::string quoted;
    quoted.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (const std::size_t quote = single_quote_length(text, i)) {
            quoted.append(text.substr(i, quote));
            quoted.append(text.substr(i, quote));
            i += quote;
        } else {
            quoted.push_back(text[i++]);
        }
    }
    return quoted;
}

std::string firewall_check_script(std::string_view program_path, std::uint16_t port) {
    std::string script = "$ErrorActionPreference='SilentlyContinue'; $p='";
    script += powershell_quoted(program_path);
    script += "'; $port=";
    script += std::to_string(port);
    script += kScriptAfterPort;
    // The rule names go in as they are, so they must contain no single quote. The "','" between
    // them makes -DisplayName a list of two names.
    script += kPortRuleName;
    script += "','";
    script += kProgramRuleName;
    script += kScriptAfterRuleNames;
    return script;
}

// The script has to stay last: PowerShell takes everything after -Command as the command.
std::array<std::string, 6> powershell_arguments(std::string script) {
    return {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command", std::move(script)};
}

std::string windows_command_line(std::span<const std::string> args) {
    std::string line;
    for (const std::string& arg : args) {
        if (!line.empty()) line.push_back(' ');
        // An empty argument needs the quotes, or it would vanish from the line.
        const bool quoted = arg.empty() || arg.find_first_of(" \t") != std::string::npos;
        if (quoted) line.push_back('"');
        // Counts the run of backslashes just before the current character, already copied to the
        // line. Before a quote they are doubled, so \" becomes \\\"; elsewhere they stay single.
        std::size_t backslashes = 0;
        for (char c : arg) {
            if (c == '\\') {
                ++backslashes;
            } else if (c == '"') {
                // The backslashes before it stand for themselves, then one
                // more makes the quote literal.
                line.append(backslashes + 1, '\\');
                backslashes = 0;
            } else {
                backslashes = 0;
            }
            line.push_back(c);
        }
        if (quoted) {
            line.append(backslashes, '\\');  // so the closing quote stays a quote
            line.push_back('"');
        }
    }
    return line;
}

std::uint32_t hresult_from_win32(std::uint32_t code) {
    // Zero and codes with the top bit set pass unchanged, so converting twice does no harm. A
    // plain code gets the Win32 facility: 5 becomes 0x80070005.
    if (static_cast<std::int32_t>(code) <= 0) return code;
    return (code & 0x0000FFFFu) | (7u << 16) | 0x80000000u;
}

std::string elevation_start_failure_text(std::uint32_t last_error, std::string_view system_message) {
    // Both sides are converted so that a cancelled prompt is recognised as a plain code or as an
    // HRESULT.
    if (hresult_from_win32(last_error) == hresult_from_win32(kErrorCancelled)) return std::string(kFirewallConsentDeclined);
    return firewall_start_failed_text(without_trailing_line_space(system_message));
}

std::expected<std::uint16_t, std::string> elevated_run_outcome(
    std::uint16_t port, const std::expected<std::uint32_t, std::string>& exit_code_query) {
    // An exit code that could not be read gives the start failure text; one that was read but is
    // not 0 gives a text with its number.
    if (!exit_code_query) return std::unexpected(firewall_start_failed_text(without_trailing_line_space(exit_code_query.error())));
    if (*exit_code_query != 0) return std::unexpected(firewall_exit_code_text(*exit_code_query));
    return port;
}

}  // namespace qel::platform::windows

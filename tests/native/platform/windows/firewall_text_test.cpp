// The texts a Windows firewall backend hands to the system and the answers it
// makes from what the system reports, text for text.

#include <gtest/gtest.h>

#include <vector>

#include "platform/windows/firewall_text.h"

namespace qel::platform::windows {
namespace {

// Pins the exact texts exchanged with the system. The netsh line takes the program path unchanged,
// or drops the program rules when the path is refused. The check takes a longer way: the path is
// quoted for PowerShell inside a script, powershell_arguments() puts the script into an argument
// list, and windows_command_line() joins that list into one line, which the parser written here
// splits again to prove that nothing was lost. The last tests cover the way back, from error and
// exit codes to the user's message.
const std::string kNetshWithoutProgram =
    "/c netsh advfirewall firewall delete rule name=\"Quelvane LAN\" >nul 2>&1 & "
    "netsh advfirewall firewall delete rule name=\"Quelvane\" >nul 2>&1 & "
    "netsh advfirewall firewall add rule name=\"Quelvane LAN\" dir=in action=allow protocol=TCP localport=8742 "
    "profile=any >nul 2>&1";

// The single "&" runs the next command whatever the last one returned, so deleting a rule that
// does not exist does not stop the rest. The deletes must come first, as they go by the same names
// and would otherwise remove the new rules. The first one clears every inbound rule of the
// program, including blocking ones, which would win over an allow rule.
std::string netsh_with_program(const std::string& path, const std::string& port) {
    return "/c netsh advfirewall firewall delete rule name=all dir=in program=\"" + path + "\" >nul 2>&1 & "
           "netsh advfirewall firewall delete rule name=\"Quelvane LAN\" >nul 2>&1 & "
           "netsh advfirewall firewall delete rule name=\"Quelvane\" >nul 2>&1 & "
           "netsh advfirewall firewall add rule name=\"Quelvane\" dir=in action=allow program=\"" + path +
           "\" enable=yes profile=any >nul 2>&1 & "
           "netsh advfirewall firewall add rule name=\"Quelvane LAN\" dir=in action=allow protocol=TCP localport=" +
           port + " profile=any >nul 2>&1";
}

TEST(NetshCommandText, ProgramPathStandsBetweenTheQuotesUnchanged) {
    const std::string plain = R"(C:\Program Files\Quelvane\quelvane.exe)";
    EXPECT_EQ(netsh_command_text(plain, 8742), netsh_with_program(plain, "8742"));
    // cmd.exe takes these literally between double quotes.
    for (const std::string& path : {std::string(R"(C:\Users\หมอสมใจ\Quelvane app\quelvane.exe)"),
                                   std::string(R"(D:\R&D (x86)\a^b|c<d>e's\quelvane.exe)"),
                                   std::string("C:\\no\xC2\xA0" "break\\quelvane.exe")}) {
        EXPECT_EQ(netsh_command_text(path, 1), netsh_with_program(path, "1")) << path;
    }
    // Both ends of the 16-bit port range are written out as they are, 0 included.
    EXPECT_EQ(netsh_command_text(plain, 0), netsh_with_program(plain, "0"));
    EXPECT_EQ(netsh_command_text(plain, 65535), netsh_with_program(plain, "65535"));
}

TEST(NetshCommandText, PathThatWouldChangeTheLineLeavesTheProgramRulesOut) {
    // An empty path counts as refused, so the port rule is still added without a program rule.
    EXPECT_EQ(netsh_command_text("", 8742), kNetshWithoutProgram);
    // In cmd.exe a percent sign expands variables even between double quotes, an exclamation mark
    // does so under delayed expansion, and a double quote ends the quoted part. The text with the
    // null byte needs its explicit length of 24, because the string would otherwise end at that
    // byte.
    const std::string refused[] = {
        R"(C:\%TEMP%\quelvane.exe)",
        R"(C:\Clinic!\quelvane.exe)",
        "C:\\a\" & del C:\\x & \"\\quelvane.exe",
        "C:\\a\r\nnetsh advfirewall set allprofiles state off\\quelvane.exe",
        "C:\\tab\there\\quelvane.exe",
        std::string("C:\\nul\0byte\\quelvane.exe", 24),
        "C:\\del\x7f\\quelvane.exe",
        "C:\\c1\xC2\x85next\\quelvane.exe",  // U+0085
        "C:\\c1\xC2\x9F\\quelvane.exe",      // U+009F
        "C:\\broken\xFF\\quelvane.exe",      // not UTF-8
    };
    for (const std::string& path : refused) {
        EXPECT_FALSE(program_path_fits_command_line(path)) << path;
        // A refused path is left out altogether, not escaped or shortened, so the result is the
        // same fixed line for each of them.
        EXPECT_EQ(netsh_command_text(path, 8742), kNetshWithoutProgram) << path;
    }
}

TEST(PowerShellQuoting, DoublesEverySingleQuotePowerShellHonours) {
    struct Case {
        std::string text, quoted;
    };
    // PowerShell also accepts the typographic quotes U+2018 to U+201B as single quotes, so one
    // left single would end the string. Each is doubled with itself: U+2019 followed by a plain
    // quote becomes two U+2019 and two plain quotes. The result comes without surrounding quotes,
    // which is why empty text stays empty.
    const Case cases[] = {
        {"", ""},
        {R"(C:\Users\Clinic's PC\quelvane.exe)", R"(C:\Users\Clinic''s PC\quelvane.exe)"},
        {"''", "''''"},
        {"a\u2018b\u2019c\u201Ad\u201Be", "a\u2018\u2018b\u2019\u2019c\u201A\u201Ad\u201B\u201Be"},
        {"\u2019';", "\u2019\u2019'';"},
        // Double quotes, "$", backticks, backslashes and their typographic
        // neighbours are not quotes inside single quotes.
        {"\"$env:x`\\ \u201C\u201D\u2017 หมอ", "\"$env:x`\\ \u201C\u201D\u2017 หมอ"},
    };
    for (const Case& c : cases) EXPECT_EQ(powershell_quoted(c.text), c.quoted) << c.text;
}

// Prints four labelled lines, each a comma-separated list, for example "PROG=Allow|Any". The rule
// lists hold enabled inbound rules alone, and the program path is compared without regard to case.
// As errors are silenced and the script ends with exit 0, a query that fails leaves its list empty
// and does not show in the exit code.
const std::string kScriptTail =
    "; $fw=(Get-NetFirewallProfile | ForEach-Object { \"$($_.Name)=$($_.Enabled)\" }) -join ','; "
    "$cat=(Get-NetConnectionProfile | ForEach-Object { $_.NetworkCategory }) -join ','; "
    "$pr=(Get-NetFirewallApplicationFilter | Where-Object { $_.Program -and ($_.Program -ieq $p) } | "
    "Get-NetFirewallRule | Where-Object { $_.Enabled -eq 'True' -and $_.Direction -eq 'Inbound' } | "
    "ForEach-Object { \"$($_.Action)|$($_.Profile)\" }) -join ','; "
    "$po=(Get-NetFirewallRule -DisplayName 'Quelvane LAN','Quelvane' | "
    "Where-Object { $_.Enabled -eq 'True' -and $_.Direction -eq 'Inbound' } | "
    "ForEach-Object { \"$($_.Action)|$($_.Profile)\" }) -join ','; "
    "\"FW=$fw\"; \"CAT=$cat\"; \"PROG=$pr\"; \"PORT=$po\"; exit 0";

TEST(FirewallCheckScript, WholeScript) {
    EXPECT_EQ(firewall_check_script(R"(C:\Users\Clinic's PC\quelvane.exe)", 8742),
              R"($ErrorActionPreference='SilentlyContinue'; $p='C:\Users\Clinic''s PC\quelvane.exe'; $port=8742)" +
                  kScriptTail);
    EXPECT_EQ(firewall_check_script("", 0), "$ErrorActionPreference='SilentlyContinue'; $p=''; $port=0" + kScriptTail);
    EXPECT_EQ(firewall_check_script("C:\\\u2019x", 65535),
              "$ErrorActionPreference='SilentlyContinue'; $p='C:\\\u2019\u2019x'; $port=65535" + kScriptTail);
    EXPECT_EQ(firewall_check_script("x", 1).find('\n'), std::string::npos) << "one line";
}

// How the Microsoft C run-time splits a command line (the rules of 2008 and
// later), to see that every argument comes back unchanged.
std::vector<std::string> parse_command_line(const std::string& line) {
    std::vector<std::string> args;
    std::size_t i = 0;
    for (;;) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        // Blanks are skipped before this check, so blanks at the end of the line do not add an
        // empty argument.
        if (i == line.size()) return args;
        std::string arg;
        bool in_quotes = false;
        while (i < line.size() && (in_quotes || (line[i] != ' ' && line[i] != '\t'))) {
            if (line[i] == '\\') {
                // Backslashes are counted first, because their meaning depends on whether a double
                // quote follows the run.
                std::size_t count = 0;
                while (i < line.size() && line[i] == '\\') ++count, ++i;
                if (i < line.size() && line[i] == '"') {
                    // Before a quote each pair stands for one backslash. An odd one left over
                    // makes the quote literal: three backslashes and a quote give one backslash
                    // and a quote. After an even run the quote stays unread, and the next round
                    // treats it as an opening or closing quote.
                    arg.append(count / 2, '\\');
                    if (count % 2 == 1) arg.push_back('"'), ++i;
                } else {
                    arg.append(count, '\\');
                }
            } else if (line[i] == '"') {
                // Inside quotes a doubled quote stands for one literal quote, and the quoted part
                // goes on.
                if (in_quotes && i + 1 < line.size() && line[i + 1] == '"') {
                    arg.push_back('"');
                    i += 2;
                } else {
                    in_quotes = !in_quotes;
                    ++i;
                }
            } else {
                arg.push_back(line[i++]);
            }
        }
        // Reached for a bare pair of quotes too, which is how an empty argument survives.
        args.push_back(std::move(arg));
    }
}

TEST(WindowsCommandLine, QuotingCases) {
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    // Quotes are put around an argument when it is empty or holds a blank or a tab; an inner quote
    // alone is just escaped. In the case with two backslashes before a quote, the two become four
    // and a fifth escapes the quote.
    const Case cases[] = {
        {{"plain"}, "plain"},
        {{"two words"}, R"("two words")"},
        {{""}, R"("")"},
        {{"tab\there"}, "\"tab\there\""},
        {{R"(say "hi")"}, R"("say \"hi\"")"},
        {{R"(a"b)"}, R"(a\"b)"},
        {{R"(C:\dir\file)"}, R"(C:\dir\file)"},
        {{R"(C:\dir\)"}, R"(C:\dir\)"},                  // not quoted: the backslash stays single
        {{R"(C:\my dir\)"}, R"("C:\my dir\\")"},         // before the closing quote: doubled
        {{R"(a\\"b)"}, R"(a\\\\\"b)"},                   // before a quote: doubled, then \"
        {{R"(a\b c\\d)"}, R"("a\b c\\d")"},              // elsewhere: unchanged
        {{"a", "", "b c"}, R"(a "" "b c")"},
        {{"หมอ \"ใจ\""}, R"("หมอ \"ใจ\"")"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(windows_command_line(c.args), c.line) << c.line;
        // Parses the expected line from the table, not the function's output, so the table itself
        // is shown to be right.
        EXPECT_EQ(parse_command_line(c.line), c.args) << c.line;
    }
}

TEST(WindowsCommandLine, TheCheckArgumentsComeBackWhole) {
    // The path holds both kinds of quote to exercise both layers: the single quote is doubled for
    // PowerShell, and the double quotes get a backslash for the command line.
    const std::string script = firewall_check_script(R"(C:\Program Files\Clinic's "PC"\quelvane.exe)", 8742);
    const auto args = powershell_arguments(script);
    const std::string line = windows_command_line(args);
    EXPECT_TRUE(line.starts_with(R"(-NoProfile -NonInteractive -ExecutionPolicy Bypass -Command "$ErrorActionPreference=)"))
        << line;
    EXPECT_TRUE(line.ends_with(R"( \"FW=$fw\"; \"CAT=$cat\"; \"PROG=$pr\"; \"PORT=$po\"; exit 0")")) << line;
    EXPECT_NE(line.find(R"($p='C:\Program Files\Clinic''s \"PC\"\quelvane.exe';)"), std::string::npos) << line;
    EXPECT_EQ(parse_command_line(line), std::vector<std::string>(args.begin(), args.end()));
}

TEST(ElevationTexts, HresultFromWin32) {
    // Zero stays zero, and a value with the top bit set passes unchanged. Any other code keeps its
    // low 16 bits under 0x8007: 1223 is 0x4C7 and gives 0x800704C7.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0, 0},
        {5, 0x80070005},
        {1223, 0x800704C7},
        {0x12345, 0x80072345},  // only the low 16 bits are kept
        {0x7FFFFFFF, 0x8007FFFF},
        {0x80004005, 0x80004005},  // already an HRESULT
        {0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (auto [code, hresult] : cases) EXPECT_EQ(hresult_from_win32(code), hresult) << code;
}

TEST(ElevationTexts, StartFailure) {
    struct Case {
        std::uint32_t last_error;
        std::string message, text;
    };
    // Code 1223, a cancelled prompt, has a fixed text of its own in either form, plain or as an
    // HRESULT, and the system's message is ignored. Any other code puts the trimmed message in
    // parentheses, which stay even when it is empty.
    const Case cases[] = {
        {1223, "The operation was canceled by the user.\r\n", "ต้องกด \"ใช่\" ในหน้าต่างที่วินโดวส์ถาม"},
        {0x800704C7, "The operation was canceled by the user.\r\n", "ต้องกด \"ใช่\" ในหน้าต่างที่วินโดวส์ถาม"},
        {2, "The system cannot find the file specified.\r\n",
         "เปิดช่องไฟร์วอลล์ไม่สำเร็จ (The system cannot find the file specified.)"},
        {1155, "", "เปิดช่องไฟร์วอลล์ไม่สำเร็จ ()"},
        {0, "The operation completed successfully. \t\v\f\r\n ", "เปิดช่องไฟร์วอลล์ไม่สำเร็จ (The operation completed successfully.)"},
        // Only tabs, line ends and blanks are cut, and only at the end.
        {5, " Access is denied.\xC2\xA0", "เปิดช่องไฟร์วอลล์ไม่สำเร็จ ( Access is denied.\xC2\xA0)"},
    };
    for (const Case& c : cases) EXPECT_EQ(elevation_start_failure_text(c.last_error, c.message), c.text) << c.last_error;
}

TEST(ElevationTexts, RunOutcome) {
    using Query = std::expected<std::uint32_t, std::string>;
    struct Case {
        Query query;
        std::expected<std::uint16_t, std::string> outcome;
    };
    // The port comes back for exit code 0 alone. 259 is also the value of kStillActive and is
    // reported like any other failure. Codes are printed unsigned, so 0x80000001 reads 2147483649
    // and not a negative number.
    const Case cases[] = {
        {Query(0), 8742},
        {Query(1), std::unexpected("netsh ตอบรหัส 1")},
        {Query(kStillActive), std::unexpected("netsh ตอบรหัส 259")},
        {Query(0x80000001), std::unexpected("netsh ตอบรหัส 2147483649")},
        {Query(0xFFFFFFFF), std::unexpected("netsh ตอบรหัส 4294967295")},
        // Without the code nothing says the rules were changed.
        {Query(std::unexpected("The handle is invalid.\r\n")), std::unexpected("เปิดช่องไฟร์วอลล์ไม่สำเร็จ (The handle is invalid.)")},
        {Query(std::unexpected("")), std::unexpected("เปิดช่องไฟร์วอลล์ไม่สำเร็จ ()")},
    };
    for (const Case& c : cases) EXPECT_EQ(elevated_run_outcome(8742, c.query), c.outcome);
}

}  // namespace
}  // namespace qel::platform::windows

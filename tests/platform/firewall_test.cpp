// The firewall opening and check against stand-in ufw, firewall-cmd and
// pkexec (stand_in_tools.h), with the real helper program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>

#include "platform/firewall.h"
#include "platform/firewall_texts.h"
#include "platform/linux/firewall_helper.h"
#include "platform/linux/firewall_linux.h"
#include "stand_in_tools.h"

namespace qel::platform {
namespace {

using namespace std::chrono_literals;
using test::StandInTools;
using test::ToolCall;

// Runs the opening, its helper and the check against scripted tools, and compares both the outcome
// and the exact sequence of tool calls. run_firewall_allow starts the helper through pkexec for a
// user and directly for root; the helper asks firewall-cmd first and ufw second, and replaces the
// rules this program made earlier. run_firewall_check queries the tools in the same order and
// reports four lines: FW, CAT, PROG and PORT. A test installs the tools and their answers first,
// then runs the code, then reads the log of calls.
const std::string kHelper = QEL_FIREWALL_HELPER;

// Rules 2, 3 and 5 carry this program's comments, in two spellings. The SSH rules 1 and 4 lie
// between them and have to survive.
constexpr std::string_view kNumberedWithOldRules =
    "Status: active\n"
    "\n"
    "     To                         Action      From\n"
    "     --                         ------      ----\n"
    "[ 1] 22/tcp                     ALLOW IN    Anywhere                   # SSH\n"
    "[ 2] 8000/tcp                   ALLOW IN    Anywhere                   # Quelvane LAN\n"
    "[ 3] 8000/tcp (v6)              ALLOW IN    Anywhere (v6)              # Quelvane LAN\n"
    "[ 4] 22/tcp (v6)                ALLOW IN    Anywhere (v6)              # SSH\n"
    "[ 5] Anywhere                   ALLOW IN    Anywhere                   # Quelvane\n";

// Three rules carry this program's comments: two allow and one denies. The SSH rule must not show
// up in the report.
constexpr std::string_view kVerboseWithRules =
    "Status: active\n"
    "Logging: on (low)\n"
    "Default: deny (incoming), allow (outgoing), disabled (routed)\n"
    "New profiles: skip\n"
    "\n"
    "To                         Action      From\n"
    "--                         ------      ----\n"
    "22/tcp                     ALLOW IN    Anywhere                   # SSH\n"
    "8742/tcp                   ALLOW IN    Anywhere                   # Quelvane LAN\n"
    "9000/tcp                   DENY IN     Anywhere                   # Quelvane\n"
    "8742/tcp (v6)              ALLOW IN    Anywhere (v6)              # Quelvane LAN\n";

class Firewall : public ::testing::Test {
protected:
    // The second value is running_as_root. False sends the opening through pkexec; true runs the
    // helper without it.
    FirewallAllowSetup as_user() const { return {kHelper, false}; }
    FirewallAllowSetup as_root() const { return {kHelper, true}; }

    // Answers only the plain "ufw status". Tests that reach the numbered or verbose listing script
    // that call as well.
    void with_ufw(bool active) {
        tools.install("ufw");
        tools.answer({"ufw", "status"}, active ? "Status: active\n" : "Status: inactive\n");
    }
    // An installed but stopped firewalld answers --state with a non-zero code, which makes the
    // code under test go on to ufw.
    void with_stopped_firewalld() {
        tools.install("firewall-cmd");
        tools.answer({"firewall-cmd", "--state"}, "not running\n", 252);
    }

    StandInTools tools;
};

// The whole command line that pkexec has to receive: the helper's path, the verb and the port as
// separate arguments.
const ToolCall kPkexec{"pkexec", kHelper, "allow", "8742"};

// -- the opening ----------------------------------------------------------

TEST_F(Firewall, OpeningWithUfwReplacesThisProgramsRulesThroughPkexec) {
    tools.install("pkexec");
    with_stopped_firewalld();
    with_ufw(true);
    tools.answer({"ufw", "status", "numbered"}, std::string(kNumberedWithOldRules));

    // On success the result is the port that was opened.
    EXPECT_EQ(run_firewall_allow(8742, as_user()), 8742);
    // Rules are deleted from the highest number down, because ufw renumbers the rest after each
    // deletion: with 2 removed first, the old rule 3 would become 2 and the old rule 5 would
    // become 4. --force skips the confirmation question, which nobody could answer here.
    EXPECT_EQ(tools.calls_of_tools_that_ran(), (std::vector<ToolCall>{
                                                   kPkexec,
                                                   {"firewall-cmd", "--state"},
                                                   {"ufw", "status"},
                                                   {"ufw", "status", "numbered"},
                                                   {"ufw", "--force", "delete", "5"},
                                                   {"ufw", "--force", "delete", "3"},
                                                   {"ufw", "--force", "delete", "2"},
                                                   {"ufw", "allow", "8742/tcp", "comment", "Quelvane LAN"},
                                               }));
}

TEST_F(Firewall, OpeningWithFirewalldReplacesThePortsOfItsService) {
    tools.install("pkexec");
    tools.install("firewall-cmd");
    tools.install("ufw");  // active too, but firewalld decides
    tools.answer({"ufw", "status"}, "Status: active\n");
    // quelvane-lan is already listed, so the expected calls contain no --new-service.
    tools.answer({"firewall-cmd", "--permanent", "--get-services"}, "dhcpv6-client quelvane-lan ssh\n");
    // Both old ports have to go, the udp one too, and each is removed with its protocol.
    tools.answer({"firewall-cmd", "--permanent", "--service=quelvane-lan", "--get-ports"}, "8000/tcp 9000/udp\n");
    tools.answer({"firewall-cmd", "--get-default-zone"}, "public\n");
    // The "(default)" mark is not part of the zone name. public is both the default and an active
    // zone, yet it gets the service once.
    tools.answer({"firewall-cmd", "--get-active-zones"},
                 "home\n  interfaces: eth0\npublic (default)\n  interfaces: wlan0\n");

    EXPECT_EQ(run_firewall_allow(8742, as_user()), 8742);
    // No call to ufw appears, although it is active. The --permanent calls change only the stored
    // configuration, so --reload has to come last for the running firewall to take up the new port
    // and zones.
    EXPECT_EQ(tools.calls_of_tools_that_ran(),
              (std::vector<ToolCall>{
                  kPkexec,
                  {"firewall-cmd", "--state"},
                  {"firewall-cmd", "--permanent", "--get-services"},
                  {"firewall-cmd", "--permanent", "--service=quelvane-lan", "--get-ports"},
                  {"firewall-cmd", "--permanent", "--service=quelvane-lan", "--remove-port=8000/tcp"},
                  {"firewall-cmd", "--permanent", "--service=quelvane-lan", "--remove-port=9000/udp"},
                  {"firewall-cmd", "--permanent", "--service=quelvane-lan", "--add-port=8742/tcp"},
                  {"firewall-cmd", "--get-default-zone"},
                  {"firewall-cmd", "--get-active-zones"},
                  {"firewall-cmd", "--permanent", "--zone=public", "--add-service=quelvane-lan"},
                  {"firewall-cmd", "--permanent", "--zone=home", "--add-service=quelvane-lan"},
                  {"firewall-cmd", "--reload"},
              }));
}

TEST_F(Firewall, OpeningWithFirewalldCreatesItsServiceWhenMissing) {
    // pkexec is not installed, because as root the helper starts without it; the expected calls
    // therefore begin with firewall-cmd.
    tools.install("firewall-cmd");
    // Without quelvane-lan in this list, the service is created and given its short name before
    // its ports are read.
    tools.answer({"firewall-cmd", "--permanent", "--get-services"}, "dhcpv6-client ssh\n");
    // No active zones are scripted, so the default zone alone receives the service.
    tools.answer({"firewall-cmd", "--get-default-zone"}, "public\n");

    EXPECT_EQ(run_firewall_allow(443, as_root()), 443);
    EXPECT_EQ(tools.calls_of_tools_that_ran(),
              (std::vector<ToolCall>{
                  {"firewall-cmd", "--state"},
                  {"firewall-cmd", "--permanent", "--get-services"},
                  {"firewall-cmd", "--permanent", "--new-service=quelvane-lan"},
                  {"firewall-cmd", "--permanent", "--service=quelvane-lan", "--set-short=Quelvane LAN"},
                  {"firewall-cmd", "--permanent", "--service=quelvane-lan", "--get-ports"},
                  {"firewall-cmd", "--permanent", "--service=quelvane-lan", "--add-port=443/tcp"},
                  {"firewall-cmd", "--get-default-zone"},
                  {"firewall-cmd", "--get-active-zones"},
                  {"firewall-cmd", "--permanent", "--zone=public", "--add-service=quelvane-lan"},
                  {"firewall-cmd", "--reload"},
              }));
}

TEST_F(Firewall, OpeningWithNoActiveFirewallChangesNothingAndSucceeds) {
    with_stopped_firewalld();
    with_ufw(false);
    EXPECT_EQ(run_firewall_allow(8742, as_root()), 8742);
    // Two status questions and nothing more: the numbered listing, the deletions and the allow
    // rule are reached only when a firewall is active.
    EXPECT_EQ(tools.calls_of_tools_that_ran(),
              (std::vector<ToolCall>{{"firewall-cmd", "--state"}, {"ufw", "status"}}));
}

TEST_F(Firewall, OpeningWithNoFirewallInstalledSucceeds) {
    tools.install("pkexec");
    EXPECT_EQ(run_firewall_allow(8742, as_user()), 8742);
    // pkexec still runs, since the search for a firewall is done in the helper and not before it.
    EXPECT_EQ(tools.calls_of_tools_that_ran(), std::vector<ToolCall>{kPkexec});
}

TEST_F(Firewall, OpeningFailuresBecomeThePagesTexts) {
    struct Case {
        const char* what;
        int pkexec_exit;  // 0: pkexec runs the helper
        std::string pkexec_error;
        std::string expected;
    };
    // pkexec itself ends with 126 when the prompt is dismissed and with 127 when authorisation
    // fails. Its error text loses the final newline but keeps the blank line inside, and an empty
    // one is replaced by a fixed text. An exit status holds at most 255, so the 259 shown for the
    // time limit is translated from kFirewallHelperTimedOut by the caller.
    const Case cases[] = {
        {"the user dismissed the prompt", 126, "", std::string(kFirewallConsentDeclined)},
        {"not authorised", 127, "Error executing command as another user: Not authorized\n\nThis incident has been reported.\n",
         firewall_start_failed_text("Error executing command as another user: Not authorized\n\nThis incident has been reported.")},
        {"no authentication agent, silently", 127, "", firewall_start_failed_text("not authorised to change the firewall")},
        {"the helper's time limit passed", kFirewallHelperTimedOut, "", firewall_exit_code_text(259)},
        {"the helper refused its arguments", kFirewallHelperUsage, "", firewall_exit_code_text(2)},
    };
    tools.install("pkexec");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tools.pkexec_ends(c.pkexec_exit, c.pkexec_error);
        EXPECT_EQ(run_firewall_allow(8742, as_user()), std::unexpected(c.expected));
        // Removes the error text of this case, so that the silent 127 case does not inherit the
        // message of the one before it.
        std::filesystem::remove(tools.state() / "pkexec.err");
    }
    // One call per case: pkexec ends by itself, so no firewall tool is reached.
    EXPECT_EQ(tools.calls_of_tools_that_ran().size(), std::size(cases));
}

TEST_F(Firewall, OpeningReportsAToolThatFailsWithItsCode) {
    tools.install("pkexec");
    with_ufw(true);
    // No numbered listing is scripted, so there are no old rules to delete and the allow call is
    // the one that fails.
    tools.answer({"ufw", "allow", "8742/tcp", "comment", "Quelvane LAN"}, "", 1, "ERROR: Could not update running firewall\n");
    // The tool's exit code passes through the helper and pkexec to the page; its error text does
    // not.
    EXPECT_EQ(run_firewall_allow(8742, as_user()), std::unexpected(firewall_exit_code_text(1)));
    // The failed call is the last one: nothing is retried or undone after it.
    EXPECT_EQ(tools.calls_of_tools_that_ran().back(), (ToolCall{"ufw", "allow", "8742/tcp", "comment", "Quelvane LAN"}));
}

TEST_F(Firewall, OpeningWithoutTheHelperOrPkexecFailsToStart) {
    const std::string missing = (tools.folder() / "missing" / "quelvane-firewall").string();
    const std::string not_found = firewall_start_failed_text("program not found");
    // No password prompt for a helper that is not there.
    tools.install("pkexec");
    // pkexec is installed here, so the failure comes from the missing helper alone.
    EXPECT_EQ(run_firewall_allow(8742, {missing, false}), std::unexpected(not_found));
    EXPECT_EQ(run_firewall_allow(8742, {missing, true}), std::unexpected(not_found));
    EXPECT_EQ(run_firewall_allow(8742, {"", false}), std::unexpected(not_found));
    // An empty log shows that the helper's path is checked before pkexec is started.
    EXPECT_TRUE(tools.calls().empty());

    // Now the helper exists and pkexec does not, which gives the same text.
    std::filesystem::remove(tools.bin() / "pkexec");
    EXPECT_EQ(run_firewall_allow(8742, as_user()), std::unexpected(not_found));
}

TEST_F(Firewall, TheDefaultHelperIsBesideTheRunningProgram) {
    const FirewallAllowSetup setup = default_firewall_allow_setup();
    // /proc/self/exe links to the running binary, so the helper is found beside it whatever the
    // working directory is.
    EXPECT_EQ(setup.helper_path,
              (std::filesystem::canonical("/proc/self/exe").parent_path() / "quelvane-firewall").string());
    // The effective user counts, not the real one.
    EXPECT_EQ(setup.running_as_root, ::geteuid() == 0);
}

// -- the helper's own rules ---------------------------------------------------

TEST_F(Firewall, HelperAcceptsOnlyAllowWithAPort) {
    // The port has to be plain decimal from 1 to 65535: a leading zero, a sign, a trailing space
    // or further text is refused, and so are missing or extra arguments.
    const std::vector<std::vector<std::string>> refused = {
        {},
        {"allow"},
        {"allow", "0"},
        {"allow", "65536"},
        {"allow", "08742"},
        {"allow", "+8742"},
        {"allow", "8742 "},
        {"allow", "8742", "extra"},
        {"deny", "8742"},
        {"allow", "8742; ufw disable"},
    };
    // With ufw installed, a tool call made for a refused argument would show up in the log.
    with_ufw(false);
    for (const auto& arguments : refused) {
        std::ostringstream errors;
        EXPECT_EQ(run_firewall_helper(arguments, 5s, errors), kFirewallHelperUsage);
    }
    // Arguments are judged before any tool is started.
    EXPECT_TRUE(tools.calls().empty());

    std::ostringstream errors;
    // The two ends of the accepted range.
    EXPECT_EQ(run_firewall_helper(std::vector<std::string>{"allow", "65535"}, 5s, errors), 0) << errors.str();
    EXPECT_EQ(run_firewall_helper(std::vector<std::string>{"allow", "1"}, 5s, errors), 0) << errors.str();
    // One "ufw status" per accepted run; as ufw is inactive, nothing follows it.
    EXPECT_EQ(tools.calls_of_tools_that_ran().size(), 2u);
}

TEST_F(Firewall, HelperGivesUpAtItsTimeLimitAndLeavesTheToolRunning) {
    // The helper's first tool hangs: a limit of seconds, so that on a busy
    // machine the tool has surely started (and logged its call) before it.
    with_ufw(true);
    // The pause of 20 seconds is far beyond the limit of 3, so it is the limit that ends the run.
    tools.pause({"ufw", "status"}, 20);
    std::ostringstream errors;
    EXPECT_EQ(run_firewall_helper(std::vector<std::string>{"allow", "8742"}, 3s, errors), kFirewallHelperTimedOut);
    // After the time-out the helper goes no further: no listing and no allow rule follow.
    EXPECT_EQ(tools.calls_of_tools_that_ran(), (std::vector<ToolCall>{{"ufw", "status"}}));
    // The helper does not kill the tool, and its message has to say so, because a change under way
    // may still take effect.
    EXPECT_NE(errors.str().find("still running"), std::string::npos) << errors.str();
}

// -- the check ----------------------------------------------------------------

TEST_F(Firewall, CheckReadsFirewalld) {
    tools.install("firewall-cmd");
    // The order of zones here is the order of CAT and of the --list-services calls.
    tools.answer({"firewall-cmd", "--get-active-zones"},
                 "home\n  interfaces: eth0\npublic (default)\n  interfaces: wlan0\n");
    tools.answer({"firewall-cmd", "--zone=home", "--list-services"}, "dhcpv6-client ssh\n");
    tools.answer({"firewall-cmd", "--zone=public", "--list-services"}, "ssh quelvane-lan\n");
    // PORT names public alone, because home lacks the quelvane-lan service. The service's presence
    // in a zone is what counts: no call asks for its ports.
    EXPECT_EQ(run_firewall_check(8742, 5s), "FW=firewalld=True\nCAT=home,public\nPROG=\nPORT=Allow|public\n");
    EXPECT_EQ(tools.calls_of_tools_that_ran(), (std::vector<ToolCall>{
                                                   {"firewall-cmd", "--state"},
                                                   {"firewall-cmd", "--get-active-zones"},
                                                   {"firewall-cmd", "--zone=home", "--list-services"},
                                                   {"firewall-cmd", "--zone=public", "--list-services"},
                                               }));
}

TEST_F(Firewall, CheckReadsUfwAndOtherStates) {
    struct Case {
        const char* what;
        bool firewalld_installed;
        bool ufw_installed;
        std::string ufw_output;
        int ufw_exit;
        std::string ufw_error;
        std::expected<std::string, std::string> expected;
    };
    // In the active case each rule of this program gives one entry in listing order, so allow,
    // deny, allow becomes Allow|Any,Block|Any,Allow|Any. A ufw that fails or answers something
    // unreadable is an error carrying the tool's own text, never a report of an inactive firewall.
    // An FW line with no name means that neither tool was found.
    const Case cases[] = {
        {"ufw active", true, true, std::string(kVerboseWithRules), 0, "",
         "FW=ufw=True\nCAT=\nPROG=\nPORT=Allow|Any,Block|Any,Allow|Any\n"},
        {"ufw inactive", true, true, "Status: inactive\n", 0, "", "FW=ufw=False\nCAT=\nPROG=\nPORT=\n"},
        {"ufw needs root", false, true, "", 1, "ERROR: You need to be root to run this script\n",
         std::unexpected("ตรวจไฟร์วอลล์ไม่สำเร็จ: ERROR: You need to be root to run this script")},
        {"ufw answers what cannot be read", false, true, "Something else\n", 0, "",
         std::unexpected("ตรวจไฟร์วอลล์ไม่สำเร็จ: Something else")},
        {"firewalld stopped, no ufw", true, false, "", 0, "", "FW=firewalld=False\nCAT=\nPROG=\nPORT=\n"},
        {"no firewall installed", false, false, "", 0, "", "FW=\nCAT=\nPROG=\nPORT=\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new set for each case keeps tools installed for an earlier row out of a row that is
        // meant to lack them.
        StandInTools fresh;
        if (c.firewalld_installed) {
            fresh.install("firewall-cmd");
            fresh.answer({"firewall-cmd", "--state"}, "not running\n", 252);
        }
        if (c.ufw_installed) {
            fresh.install("ufw");
            fresh.answer({"ufw", "status", "verbose"}, c.ufw_output, c.ufw_exit, c.ufw_error);
        }
        // The port is 0, yet the rules for 8742 and 9000 are reported: with ufw the comment
        // selects the rules, not the port passed in.
        EXPECT_EQ(run_firewall_check(0, 5s), c.expected);
        if (c.firewalld_installed || c.ufw_installed) (void)fresh.calls_of_tools_that_ran();
    }
}

TEST_F(Firewall, CheckWithTheDefaultTimeLimit) {
    with_ufw(false);
    // with_ufw scripts the plain status only, while the check asks for the verbose one, so that
    // needs its own answer.
    tools.answer({"ufw", "status", "verbose"}, "Status: inactive\n");
    EXPECT_EQ(run_firewall_check(8742), "FW=ufw=False\nCAT=\nPROG=\nPORT=\n");
    EXPECT_EQ(tools.calls_of_tools_that_ran().back(), (ToolCall{"ufw", "status", "verbose"}));
}

TEST_F(Firewall, CheckFailsOnATimeOutOrAToolThatCannotStart) {
    tools.install("firewall-cmd");
    // The tool sleeps for 30 seconds against a limit of 500 ms, and the limit appears in the error
    // text.
    tools.pause({"firewall-cmd", "--state"}, 30);
    EXPECT_EQ(run_firewall_check(8742, 500ms),
              std::unexpected(firewall_reader_failed_text("firewall-cmd: timed out after 500 ms")));
    (void)tools.calls_of_tools_that_ran();

    // With firewall-cmd gone, the check moves on to ufw.
    std::filesystem::remove(tools.bin() / "firewall-cmd");
    tools.install("ufw");
    // Readable and writable but not executable: the file is found, yet starting it fails with
    // error 13. That has to be reported as a failure and not taken for a missing firewall.
    std::filesystem::permissions(tools.bin() / "ufw", std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(run_firewall_check(8742, 5s),
              std::unexpected(firewall_reader_failed_text("ufw: Permission denied (os error 13)")));
}

}  // namespace
}  // namespace qel::platform

// The bodies that hand work to the Windows shell, as far as wine can show
// them. Wine has no UAC: "runas" starts the elevated "cmd.exe" without a
// prompt, and its netsh and PowerShell are stubs that change and read no
// firewall; so what is checked is that the line runs and its end comes back
// as the texts say. Opening a real link would start the host's browser, so
// only refusals are opened here.
#include <gtest/gtest.h>

#include <windows.h>

#include "platform/firewall.h"
#include "platform/firewall_texts.h"
#include "platform/open_target.h"

namespace qel::platform {
namespace {

TEST(OpenTargetWindows, MissingFileIsTheSystemsError) {
    auto opened = open_path(std::filesystem::path(L"C:\\qel-no-such-folder\\no-such-file.qel-none"));
    ASSERT_FALSE(opened.has_value());
    EXPECT_NE(opened.error().code, 0);
    EXPECT_NE(opened.error().message.find("(os error "), std::string::npos) << opened.error().message;
}

TEST(OpenTargetWindows, EmptyTargetIsRefused) {
    auto opened = open_uri("");
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().code, ERROR_INVALID_PARAMETER);
}

TEST(FirewallWindows, ElevatedLineRunsAndItsExitCodeGivesThePort) {
    // Wine's netsh stub ends with 0 for every command; a real netsh that
    // refused would give "netsh ตอบรหัส N".
    auto allowed = run_firewall_allow(48123);
    ASSERT_TRUE(allowed.has_value()) << allowed.error();
    EXPECT_EQ(*allowed, 48123);
}

TEST(FirewallWindows, CheckWithoutFirewallLinesIsTheReadersFailure) {
    // Wine's PowerShell stub runs no script and writes nothing: without the
    // "FW=" line the answer is the check's failure text.
    auto checked = run_firewall_check(48123);
    ASSERT_FALSE(checked.has_value()) << *checked;
    EXPECT_EQ(checked.error(), firewall_check_outcome("", "").error());
}

}  // namespace
}  // namespace qel::platform

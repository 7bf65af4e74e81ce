// The process runner on Win32 under wine: a child with pipes for its output
// and error, its exit code, its arguments as written, the environment's
// overrides, a program not found, and a time limit that ends the child with
// the grandchild it started (the job object).
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/process_runner.h"

namespace qel::platform {
namespace {

using namespace std::chrono_literals;

// The build supplies the helper's path; the first argument picks what it does: echo, args, env or
// tree.
const std::string kChild = QEL_CHILD_PROGRAM;

std::expected<ProcessResult, ProcessFailure> run_child(std::vector<std::string> arguments,
                                                       const ProcessOptions& options = {}) {
    return run_process(kChild, arguments, options);
}

TEST(ProcessRunnerWindows, OutputErrorAndExitCodeComeBackApart) {
    // Two different texts and a code other than 0 show up swapped pipes, merged pipes or a lost
    // exit code.
    auto result = run_child({"echo", "to output", "to error", "7"});
    ASSERT_TRUE(result.has_value()) << result.error().text;
    EXPECT_EQ(result->end, ProcessEnd::exited);
    EXPECT_EQ(result->code, 7);
    EXPECT_EQ(result->standard_output, "to output");
    EXPECT_EQ(result->standard_error, "to error");
}

// Blanks, empty arguments, quotes and backslashes survive the command line.
TEST(ProcessRunnerWindows, ArgumentsArriveAsWritten) {
    // Backslashes count as escapes only before a quote: in the usual Windows quoting, two
    // backslashes and a quote travel as five backslashes and a quote, while the one in a\b stays
    // single.
    auto result = run_child({"args", "two words", "", "quote\"inside", "trailing\\", "back\\\\\"slash", "a\\b c"});
    ASSERT_TRUE(result.has_value()) << result.error().text;
    EXPECT_EQ(result->standard_output,
              "[two words]\n[]\n[quote\"inside]\n[trailing\\]\n[back\\\\\"slash]\n[a\\b c]\n");
}

TEST(ProcessRunnerWindows, EnvironmentOverridesReachTheChild) {
    ProcessOptions options;
    options.environment_overrides = {{"QEL_CHILD_VALUE", "set for the child"}};
    auto result = run_child({"env", "QEL_CHILD_VALUE"}, options);
    ASSERT_TRUE(result.has_value()) << result.error().text;
    EXPECT_EQ(result->standard_output, "set for the child");
    // Without options the child sees the parent's environment, so this shows that the override did
    // not stay behind in the test program. The variable must not be set where the tests run.
    auto inherited = run_child({"env", "QEL_CHILD_VALUE"});
    ASSERT_TRUE(inherited.has_value());
    EXPECT_EQ(inherited->standard_output, "<unset>");
}

TEST(ProcessRunnerWindows, MissingProgramIsNotFound) {
    auto result = run_process("qel-no-such-program", {});
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().not_found());
    EXPECT_EQ(result.error().text, kProgramNotFoundText);
    // A bare name is searched for, a full path is not, and its missing folder can give another
    // Win32 code; both have to read as not found.
    auto by_path = run_process("C:\\no\\such\\program.exe", {});
    ASSERT_FALSE(by_path.has_value());
    EXPECT_TRUE(by_path.error().not_found());
}

TEST(ProcessRunnerWindows, SearchPathFindsASystemProgram) {
    auto result = run_process("cmd", std::vector<std::string>{"/c", "exit 4"});
    ASSERT_TRUE(result.has_value()) << result.error().text;
    EXPECT_EQ(result->code, 4);
}

TEST(ProcessRunnerWindows, TimeLimitEndsTheChildAndWhatItStarted) {
    ProcessOptions options;
    // Long enough for the child to start its grandchild and write the id before the limit ends
    // them.
    options.time_limit = 3s;
    auto result = run_child({"tree"}, options);
    ASSERT_TRUE(result.has_value()) << result.error().text;
    EXPECT_EQ(result->end, ProcessEnd::timed_out);
    // Output written before the time limit is still handed back: here it is the grandchild's
    // process id. Empty output makes stoul throw, which fails the test.
    const DWORD grandchild = std::stoul(result->standard_output);
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, grandchild);
    // No handle is taken to mean that the process is already gone. Otherwise its end may lag
    // behind the runner's return, so it gets up to 5 seconds.
    if (process) {
        EXPECT_EQ(::WaitForSingleObject(process, 5000), WAIT_OBJECT_0) << "the grandchild still runs";
        ::CloseHandle(process);
    }
}

}  // namespace
}  // namespace qel::platform

// The process runner with real small programs: sh scripts written by the
// tests.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/process_runner.h"
#include "tests/support/temp_folder.h"

namespace qel::platform {
namespace {

using namespace std::chrono_literals;
using qel::testing::TempFolder;

std::expected<ProcessResult, ProcessFailure> run_sh(const std::string& script, const ProcessOptions& options = {}) {
    const std::vector<std::string> arguments{"-c", script};
    return run_process("sh", arguments, options);
}

// Waits (boundedly) until `pid` has left the process table; a zombie that
// nobody collects stays in it.
bool process_gone(pid_t pid) {
    for (int i = 0; i < 1000; ++i) {
        if (!std::filesystem::exists("/proc/" + std::to_string(pid))) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST(ProcessRunner, ReportsExitCodesWithBothOutputs) {
    struct Case {
        std::string script;
        int code;
        std::string output;
        std::string error_output;
    };
    const Case cases[] = {
        {"exit 0", 0, "", ""},
        {"printf 'out\\n'; printf 'err' >&2; exit 7", 7, "out\n", "err"},
        {"printf '\\377\\000x'; exit 255", 255, std::string("\xff\0x", 3), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const auto result = run_sh(c.script);
        ASSERT_TRUE(result.has_value()) << result.error().text;
        EXPECT_EQ(result->end, ProcessEnd::exited);
        EXPECT_EQ(result->code, c.code);
        EXPECT_EQ(result->standard_output, c.output);
        EXPECT_EQ(result->standard_error, c.error_output);
    }
}

TEST(ProcessRunner, ReportsTheSignalThatEndedTheProgram) {
    const auto result = run_sh("printf before; kill -TERM $$; printf after");
    ASSERT_TRUE(result.has_value()) << result.error().text;
    EXPECT_EQ(result->end, ProcessEnd::signalled);
    EXPECT_EQ(result->code, SIGTERM);
    EXPECT_EQ(result->standard_output, "before");
}

TEST(ProcessRunner, PassesArgumentsUnchangedWithoutAShell) {
    const std::vector<std::string> arguments{"-c", "printf '%s|' \"$@\"", "sh", "a b", "$HOME", "'; echo x #", "", "คลินิก"};
    const auto result = run_process("sh", arguments);
    ASSERT_TRUE(result.has_value()) << result.error().text;
    EXPECT_EQ(result->standard_output, "a b|$HOME|'; echo x #||คลินิก|");
}

TEST(ProcessRunner, InheritsEnvironmentAndFolderAndReadsNothingFromStandardInput) {
    ASSERT_EQ(::setenv("QEL_RUNNER_INHERITED", "kept", 1), 0);
    ASSERT_EQ(::setenv("QEL_RUNNER_REPLACED", "old", 1), 0);
    ProcessOptions options;
    options.environment_overrides = {{"QEL_RUNNER_REPLACED", "new"}, {"QEL_RUNNER_ADDED", "added"}};
    // `wc -c` would wait for a terminal or a pipe; the null device ends at once.
    const auto result = run_sh(
        "printf '%s %s %s %s ' \"$QEL_RUNNER_INHERITED\" \"$QEL_RUNNER_REPLACED\" \"$QEL_RUNNER_ADDED\" \"$(pwd)\"; "
        "wc -c; env | grep -c '^QEL_RUNNER_REPLACED='",
        options);
    ::unsetenv("QEL_RUNNER_INHERITED");
    ::unsetenv("QEL_RUNNER_REPLACED");
    ASSERT_TRUE(result.has_value()) << result.error().text;
    EXPECT_EQ(result->standard_output,
              "kept new added " + std::filesystem::current_path().string() + " 0\n1\n");
}

// A program that fills standard error before it writes anything to standard
// output stalls a runner that reads the two one after the other.
TEST(ProcessRunner, ReadsBothLargeOutputsAtOnce) {
    constexpr std::size_t kBytes = 3 * 1024 * 1024 / 2;
    ProcessOptions options;
    options.time_limit = 120s;  // turns a dead-lock into a failure rather than a hang
    const auto result = run_sh("head -c " + std::to_string(kBytes) + " /dev/zero | tr '\\000' e >&2; head -c " +
                                   std::to_string(kBytes) + " /dev/zero | tr '\\000' o",
                               options);
    ASSERT_TRUE(result.has_value()) << result.error().text;
    ASSERT_EQ(result->end, ProcessEnd::exited);
    EXPECT_EQ(result->code, 0);
    EXPECT_EQ(result->standard_output, std::string(kBytes, 'o'));
    EXPECT_EQ(result->standard_error, std::string(kBytes, 'e'));
}

TEST(ProcessRunner, KillsAndCollectsAProgramPastItsTimeLimit) {
    ProcessOptions options;
    // Long enough for the shell to have written its lines on a loaded machine
    // (300 ms was not, now and then, under the sanitizers).
    options.time_limit = 3s;
    options.on_time_limit = OnTimeLimit::kill;
    const auto result = run_sh("echo $$; printf partial >&2; exec sleep 60", options);
    ASSERT_TRUE(result.has_value()) << result.error().text;
    EXPECT_EQ(result->end, ProcessEnd::timed_out);
    EXPECT_EQ(result->standard_error, "partial");
    const pid_t pid = std::stoi(result->standard_output);
    // Collected before the runner returned: not even a zombie is left.
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid)));
}

// Past the limit only the program's output is given up: it runs on, may go
// on writing without stalling, and is collected when it ends.
TEST(ProcessRunner, LeavesAProgramRunningPastItsTimeLimitAndCollectsItLater) {
    TempFolder folder("qel-runner");
    const std::filesystem::path marker = folder.path() / "finished";
    ProcessOptions options;
    options.time_limit = 300ms;
    options.on_time_limit = OnTimeLimit::leave_running;
    // The marker is made only when both writes went through.
    const auto result = run_sh("echo $$; sleep 1; head -c 300000 /dev/zero && head -c 300000 /dev/zero >&2 && touch '" +
                                   marker.string() + "'",
                               options);
    ASSERT_TRUE(result.has_value()) << result.error().text;
    EXPECT_EQ(result->end, ProcessEnd::timed_out);
    const pid_t pid = std::stoi(result->standard_output);
    EXPECT_TRUE(process_gone(pid)) << "the program was not collected";
    EXPECT_TRUE(std::filesystem::exists(marker)) << "the program did not run to its end";
}

TEST(ProcessRunner, TimeLimitAlsoCoversAProgramThatClosedItsOutputs) {
    ProcessOptions options;
    options.time_limit = 300ms;
    const auto result = run_sh("exec >&- 2>&-; sleep 60", options);
    ASSERT_TRUE(result.has_value()) << result.error().text;
    EXPECT_EQ(result->end, ProcessEnd::timed_out);
}

TEST(ProcessRunner, StartFailuresAreValues) {
    TempFolder folder("qel-runner");
    const std::filesystem::path not_executable = folder.path() / "not-executable";
    std::ofstream(not_executable) << "#!/bin/sh\nexit 0\n";
    ::chmod(not_executable.c_str(), 0644);

    struct Case {
        std::string program;
        int error;
        std::string text;
    };
    const Case cases[] = {
        {"qel-no-such-program", ENOENT, "program not found"},
        {(folder.path() / "missing" / "tool").string(), ENOENT, "program not found"},
        // Even root may not run a file that has no execute permission.
        {not_executable.string(), EACCES, "Permission denied (os error 13)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const auto result = run_process(c.program, {});
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().error, c.error);
        EXPECT_EQ(result.error().not_found(), c.error == ENOENT);
        EXPECT_EQ(result.error().text, c.text);
    }
}

}  // namespace
}  // namespace qel::platform

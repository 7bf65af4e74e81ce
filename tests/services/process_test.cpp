// The process service: "exit" hands the page's code (0 when none) to the
// shell, "restart" starts the same program with the same arguments and then
// ends the run; the launcher passes arguments literally, without a shell.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "process_fakes.h"
#include "shell/services/process/process_service.h"
#include "updater_fixtures.h"

namespace qel {
namespace {

using nlohmann::json;

// The fields other than handled keep their defaults when the service does not know the command, so
// a test looks at handled before it trusts a false ok.
struct Outcome {
    bool handled = false;
    bool ok = false;
    json value;
};

// Process commands answer at once, on the calling thread.
Outcome run(ShellService& service, const std::shared_ptr<AppHandle>& app, const std::string& command,
            CommandArgs args = {}) {
    Outcome outcome;
    CommandCall call;
    call.name = "plugin:process|" + command;
    call.args = std::move(args);
    call.app = app;
    // The lambda writes to a local by reference, which holds because the process commands answer
    // before handle returns; a later answer would write to a dead stack frame.
    call.reply = Reply([&](bool ok, const json& value) {
        outcome.ok = ok;
        outcome.value = value;
    });
    AppSettings settings;
    CallScopes scopes;
    ServiceCall service_call{command, call, scopes, settings};
    outcome.handled = service.handle(service_call);
    // An unknown command may leave the reply open, but a handled one must have answered by now, or
    // the outcome below would be mere defaults.
    EXPECT_TRUE(!outcome.handled || call.reply.answered()) << command;
    return outcome;
}

// The path differs from the first argument and one argument holds a space, so swapping the two or
// splitting at spaces would make a launched image compare unequal.
const ProgramImage kProgram{"/opt/quelvane/quelvane", {"quelvane", "--flag", "a b"}};

TEST(ProcessServiceTest, ExitHandsTheCodeToTheShell) {
    // The limits are those of a 32-bit int: 2147483647 and -2147483648 pass unchanged, while
    // 2147483648, one too many, is refused instead of wrapping to a negative code. A missing or
    // null code means 0.
    const struct {
        json args;
        std::optional<int> code;  // none: refused
    } cases[] = {
        {json::object(), 0},
        {{{"code", nullptr}}, 0},
        {{{"code", 3}}, 3},
        {{{"code", -1}}, -1},
        {{{"code", 300}}, 300},
        {{{"code", 2147483647}}, 2147483647},
        {{{"code", -2147483648ll}}, -2147483648},
        {{{"code", 2147483648ll}}, std::nullopt},
        {{{"code", "3"}}, std::nullopt},
        {{{"code", 1.5}}, std::nullopt},
        {{{"code", true}}, std::nullopt},
        {json::array(), std::nullopt},
    };
    auto launcher = std::make_shared<testing::RecordingLauncher>();
    auto service = make_process_service({kProgram, launcher});
    for (const auto& c : cases) {
        // A fresh app for each case keeps exit_codes down to what this one command did.
        auto app = std::make_shared<testing::RecordingApp>();
        auto outcome = run(*service, app, "exit", {c.args});
        ASSERT_TRUE(outcome.handled);
        EXPECT_EQ(outcome.ok, c.code.has_value()) << c.args << " " << outcome.value;
        if (c.code) {
            EXPECT_EQ(outcome.value, nullptr);
            EXPECT_EQ(app->exit_codes(), std::vector<int>{*c.code}) << c.args;
        } else {
            // The two refusals tell a wrong container from a wrong code: an array gets the second
            // text, an object holding "3", 1.5 or true the first.
            EXPECT_EQ(outcome.value, c.args.is_object() ? "the exit code must be an integer"
                                                        : "exit takes an object of arguments")
                << c.args;
            EXPECT_TRUE(app->exit_codes().empty()) << c.args;
        }
    }
    auto app = std::make_shared<testing::RecordingApp>();
    // Arguments can also arrive as raw bytes instead of JSON; they cannot carry a code, so the run
    // must not end.
    auto bytes = run(*service, app, "exit", {std::vector<std::uint8_t>{1}});
    EXPECT_FALSE(bytes.ok);
    EXPECT_TRUE(app->exit_codes().empty());
    EXPECT_TRUE(launcher->launched().empty()) << "exit starts nothing";
    EXPECT_FALSE(run(*service, app, "kill").handled);
}

TEST(ProcessServiceTest, RestartStartsTheSameProgramThenEndsTheRun) {
    auto app = std::make_shared<testing::RecordingApp>();
    auto launcher = std::make_shared<testing::RecordingLauncher>();
    auto service = make_process_service({kProgram, launcher});
    auto outcome = run(*service, app, "restart");
    ASSERT_TRUE(outcome.ok) << outcome.value;
    // Comparing whole images covers the path and the argument list, "a b" as one argument
    // included.
    EXPECT_EQ(launcher->launched(), std::vector<ProgramImage>{kProgram});
    EXPECT_EQ(app->exit_codes(), std::vector<int>{0});

    // When the new program cannot start, this run goes on.
    auto failing = std::make_shared<testing::RecordingLauncher>("cannot start it");
    auto kept_app = std::make_shared<testing::RecordingApp>();
    auto refused = run(*make_process_service({kProgram, failing}), kept_app, "restart");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "cannot start it");
    EXPECT_TRUE(kept_app->exit_codes().empty());

    // The service can be built without a known program; the stored error then comes back as the
    // answer to restart.
    auto unknown = run(*make_process_service({std::unexpected("no program file"), launcher}), kept_app, "restart");
    EXPECT_EQ(unknown.value, "no program file");
    EXPECT_TRUE(kept_app->exit_codes().empty());
}

TEST(ProcessServiceTest, AnAppWithoutTheHookRefusesToEnd) {
    // Overriding emit alone leaves the base class's behaviour for ending the run in place, and
    // that is what refuses here.
    struct EventsOnly : AppHandle {
        std::expected<void, std::string> emit(const std::string&, const json&) override { return {}; }
    };
    auto launcher = std::make_shared<testing::RecordingLauncher>();
    auto service = make_process_service({kProgram, launcher});
    auto app = std::make_shared<EventsOnly>();
    EXPECT_EQ(run(*service, app, "exit").value, "this application cannot be ended by a command");
    EXPECT_EQ(run(*service, nullptr, "exit").value, "this application cannot be ended by a command");
    EXPECT_EQ(run(*service, nullptr, "restart").value, "this application cannot be restarted by a command");
    // The refusal has to come before the launch: a restart that started the program first would
    // leave two of them running.
    EXPECT_TRUE(launcher->launched().empty());
}

TEST(ProgramRestartTest, TheRunningProgramIsThisFileWithTheseArguments) {
    auto program = running_program();
    ASSERT_TRUE(program) << program.error();
    // On Linux /proc/self/exe links to the file being executed, whatever name the program was
    // called by.
    EXPECT_EQ(program->path, std::filesystem::read_symlink("/proc/self/exe").string());
    EXPECT_EQ(program->arguments, ::testing::internal::GetArgvs());
}

TEST(ProgramRestartTest, TheLauncherPassesArgumentsLiterally) {
    testing::TemporaryFolder folder("qel-launch");
    // A shell would split, substitute, chain, expand or unquote the first five names; the last one
    // checks that bytes outside ASCII pass unchanged.
    const std::vector<std::string> names = {"a b", "$(touch injected)", "x;touch injected", "*", "'\"", "ไทย"};
    // The first argument is the program's own name, so touch creates files only for the arguments
    // added after it.
    ProgramImage touch{"/usr/bin/touch", {"touch"}};
    for (const auto& n : names) touch.arguments.push_back((folder.path() / n).string());
    auto launcher = make_program_launcher();
    ASSERT_TRUE(launcher->launch(touch));

    // The program runs detached; wait for its files (a guard, not a timing check).
    auto all_there = [&] {
        for (const auto& n : names)
            if (!std::filesystem::exists(folder.path() / n)) return false;
        return true;
    };
    // At most 600 waits of 50 ms, about 30 seconds, and it stops as soon as the files are there.
    for (int i = 0; i < 600 && !all_there(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(all_there());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}),
              static_cast<std::ptrdiff_t>(names.size()))
        << "exactly the named files, nothing a shell would have made";
    // The relative path looks in the test's working directory, where a touch run by a shell would
    // have left its file; the count above covers just the temporary folder.
    EXPECT_FALSE(std::filesystem::exists("injected"));

    // A program that cannot be started is reported by launch itself, although a started one runs
    // detached.
    auto missing = launcher->launch({(folder.path() / "no-such-program").string(), {"x"}});
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with("cannot start")) << missing.error();
    // The file exists, but an empty list lacks even the program's own name and is refused.
    EXPECT_FALSE(launcher->launch({"/usr/bin/touch", {}}));
}

}  // namespace
}  // namespace qel

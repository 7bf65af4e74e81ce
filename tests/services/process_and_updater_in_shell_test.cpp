// The page's process and updater members in the real shell: the page's
// calls pass the command authority, reach the services, and end the run with
// the page's exit code; an update offered by a loopback endpoint is checked,
// downloaded with progress, verified and installed from the page.

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <sodium.h>

#include <chrono>

#include "process_fakes.h"
#include "shell/services/process/process_service.h"
#include "shell/services/updater/update_manifest.h"
#include "shell/services/updater/updater_service.h"
#include "updater_fixtures.h"
#include "tests/shell/web_view_driver.h"

namespace qel {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Runs page scripts in one real shell that is opened once and shared by the tests through static
// members. Calls made in the page travel to the updater and process services, whose program starts
// end in a shared recording launcher, while updates come from a local HTTP server and replace a
// file in a temporary folder. Because the state is shared, the launcher is cleared between uses,
// and shell->run() gives the exit code of the latest accepted request.
class ProcessAndUpdaterInShellTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // sodium_init returns 0 the first time and 1 if it already ran; only a negative result is
        // a failure.
        ASSERT_GE(sodium_init(), 0);
        // A proxy setting inherited from the environment could divert the requests meant for the
        // loopback server, so these are removed before the first fetch.
        for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            ::unsetenv(name);
        folder = new testing::TemporaryFolder("qel-shell-updater");
        keys = new testing::MinisignKeys(folder->path(), "release");
        server = new testing::LoopbackHttpServer();
        target = folder->path() / "quelvane";
        // This file plays the installed program. Its known content lets the update test tell
        // whether a step has replaced it.
        testing::write_file(target, "old program");
        ::chmod(target.c_str(), 0755);

        ShellBuilder builder;
        // The updater works on the temporary target and the process service on kProgram. Both use
        // the same launcher, so the recorded path tells which of them asked for a start.
        builder.register_service(make_updater_service({.fetch = platform::make_http_fetch(),
                                                       .program = ProgramImage{target.string(), {"quelvane"}},
                                                       .launcher = launcher,
                                                       .platform_key = std::string(this_platform_key())}));
        builder.register_service(make_process_service({kProgram, launcher}));
        AppContext context = build_app_context(testing::single_page_assets());
        // The endpoint and key have to be in the settings before the context is moved into the
        // shell, and the server and keys must exist before that to supply them.
        context.settings.services["updater"]["endpoints"] = {server->url("/qel/updates/latest.json")};
        context.settings.services["updater"]["pubkey"] = keys->pubkey_setting();
        auto opened = testing::open_shell(std::move(builder), std::move(context));
        ASSERT_TRUE(opened) << opened.error();
        // The fixture owns the shell from here and deletes it in TearDownTestSuite; the view is
        // only borrowed.
        shell = opened->shell;
        view = opened->view;
    }
    static void TearDownTestSuite() {
        // The shell goes first, while the server and folder its services use still exist. Deleting
        // null is harmless, so this also works after a set-up that stopped early.
        delete shell;
        delete server;
        delete keys;
        delete folder;
    }

    // page() runs a function body and gives back what it returns; call() awaits a single
    // expression and gives an object with "ok" and "value", so a rejected promise can be examined
    // too.
    static json page(const std::string& body) { return testing::run_in_page(view, body); }
    static json call(const std::string& expression) { return testing::await_in_page(view, expression); }

    static inline const ProgramImage kProgram{"/opt/quelvane/quelvane", {"quelvane", "--kiosk"}};
    static inline testing::TemporaryFolder* folder = nullptr;
    static inline testing::MinisignKeys* keys = nullptr;
    static inline testing::LoopbackHttpServer* server = nullptr;
    static inline std::filesystem::path target;
    static inline std::shared_ptr<testing::RecordingLauncher> launcher =
        std::make_shared<testing::RecordingLauncher>();
    static inline Shell* shell = nullptr;
    static inline WebKitWebView* view = nullptr;
};

TEST_F(ProcessAndUpdaterInShellTest, TheMembersAreReadOnly) {
    // Assigning to a frozen member throws in strict mode and is ignored otherwise. The catch
    // accepts both, and the type of exit read afterwards shows whether the assignment took effect.
    auto members = page(R"JS(
        const api = window.__QELVANE__;
        const d = Object.getOwnPropertyDescriptor(api, 'process');
        const u = Object.getOwnPropertyDescriptor(api, 'updater');
        try { api.process.exit = null; } catch (e) {}
        return {process: Object.keys(api.process), updater: Object.keys(api.updater),
                fixed: !d.writable && !d.configurable && !u.writable && !u.configurable,
                frozen: Object.isFrozen(api.process) && Object.isFrozen(api.updater),
                exit: typeof api.process.exit};)JS");
    EXPECT_EQ(members["process"], json({"exit", "relaunch"}));
    EXPECT_EQ(members["updater"], json({"check"}));
    EXPECT_EQ(members["fixed"], true);
    EXPECT_EQ(members["frozen"], true);
    EXPECT_EQ(members["exit"], "function");
}

TEST_F(ProcessAndUpdaterInShellTest, AnUpdateFromThePage) {
    // 150 * 1024 bytes plus the 11 of "new program" make 153611, the size the progress events must
    // add up to.
    std::string program(150 * 1024, 'n');
    program += "new program";
    server->serve("/download/quelvane", {.body = program});
    // The signature covers the very bytes served as the download, so changing the program after
    // this point would break verification.
    const json manifest = {{"version", "0.30.0"},
                           {"notes", "แก้ไขใบเสร็จ"},
                           {"platforms",
                            {{std::string(this_platform_key()),
                              {{"url", server->url("/download/quelvane")},
                               {"signature", testing::base64(keys->sign(program))}}}}}};
    server->serve("/qel/updates/latest.json", {.body = manifest.dump()});

    // The update is kept on window because each page() call is a separate script, and the later
    // download and install need the same object.
    auto checked = page(R"JS(
        window.update = await __QELVANE__.updater.check();
        return {version: update.version, currentVersion: update.currentVersion, date: update.date, body: update.body,
                frozen: Object.isFrozen(update), keys: Object.keys(update)};)JS");
    EXPECT_EQ(checked["version"], "0.30.0");
    EXPECT_EQ(checked["currentVersion"], "0.20.0");
    EXPECT_EQ(checked["date"], nullptr);
    EXPECT_EQ(checked["body"], "แก้ไขใบเสร็จ");
    EXPECT_EQ(checked["frozen"], true);
    EXPECT_EQ(checked["keys"], json({"version", "currentVersion", "date", "body", "download", "install",
                                     "downloadAndInstall"}));

    // Chunk lengths are summed, so the test does not depend on how the transfer is split.
    auto downloaded = page(R"JS(
        const events = [];
        await update.download(e => events.push(e));
        return {first: events[0], last: events[events.length - 1],
                bytes: events.filter(e => e.event === 'Progress').reduce((n, e) => n + e.data.chunkLength, 0)};)JS");
    EXPECT_EQ(downloaded["first"], json({{"event", "Started"}, {"data", {{"contentLength", program.size()}}}}));
    EXPECT_EQ(downloaded["last"], json({{"event", "Finished"}, {"data", nullptr}}));
    EXPECT_EQ(downloaded["bytes"], program.size());
    // Downloading alone must leave the program untouched; only install replaces it.
    EXPECT_EQ(testing::read_file(target), "old program");

    auto installed = call("update.install()");
    ASSERT_EQ(installed["ok"], true) << installed;
    EXPECT_EQ(testing::read_file(target), program);
    ASSERT_EQ(launcher->launched().size(), 1u);
    EXPECT_EQ(launcher->launched()[0].path, target.string());
    // The exit was requested while the install was awaited, before run() is entered, so run() must
    // honour an earlier request.
    EXPECT_EQ(shell->run(), 0) << "the install ended the run";

    // The running version again: nothing to offer.
    server->serve("/qel/updates/latest.json", {.body = json({{"version", "0.20.0"}, {"url", "u"}, {"signature", "s"}}).dump()});
    // A version equal to the current one is a successful check with a null value, not an error.
    EXPECT_EQ(call("__QELVANE__.updater.check()"), json({{"ok", true}, {"value", nullptr}}));
    launcher->clear();
}

TEST_F(ProcessAndUpdaterInShellTest, ExitAndRelaunchEndTheRun) {
    // Neighbouring codes differ, so a code left from the row before would be noticed. The last row
    // calls the command directly, without the page's exit function.
    const struct {
        const char* expression;
        int code;
    } cases[] = {
        {"__QELVANE__.process.exit(7)", 7},
        {"__QELVANE__.process.exit()", 0},
        {"__QELVANE__.process.exit(3)", 3},
        {"__QELVANE__.core.invoke('plugin:process|exit', {code: 9})", 9},
    };
    launcher->clear();
    for (const auto& c : cases) {
        auto result = call(c.expression);
        ASSERT_EQ(result["ok"], true) << c.expression << " " << result;
        EXPECT_EQ(shell->run(), c.code) << c.expression;
    }
    // The refused call comes right after the row with code 9, which is why run() is expected to
    // give 9 again.
    EXPECT_EQ(call("__QELVANE__.process.exit('soon')")["value"], "the exit code must be an integer");
    EXPECT_EQ(shell->run(), 9) << "a refused exit changes nothing";

    ASSERT_EQ(call("__QELVANE__.process.relaunch()")["ok"], true);
    EXPECT_EQ(launcher->launched(), std::vector<ProgramImage>{kProgram});
    // Relaunch asks for exit code 0, replacing the 9 that was still held.
    EXPECT_EQ(shell->run(), 0);
}

}  // namespace
}  // namespace qel

int main(int argc, char** argv) {
    // The private folders are set up before any test can open the shell and read those settings.
    auto clean_up = qel::testing::use_private_xdg_folders("qel-process-updater-shell-test");
    ::testing::InitGoogleTest(&argc, argv);
    // The result is kept so that the folders can be removed after the last suite has been torn
    // down.
    int rc = RUN_ALL_TESTS();
    clean_up();
    return rc;
}

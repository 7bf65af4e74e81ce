// The real front end in the real shell: the page that the program embeds,
// loaded through the asset scheme in WebKitGTK, with its plain scripts at
// work in this engine (Web Crypto on the shell's secure scheme, the worker
// that reads workbooks).

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <sodium.h>

#include "lan/lan_state.h"
#include "main/startup.h"
#include "shell/run_shell.h"
#include "web_view_driver.h"

namespace qel {
namespace {

using namespace std::chrono_literals;

class FrontendInShellTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_GE(sodium_init(), 0);
        auto opened = testing::open_shell(assemble_shell(), build_app_context(embedded_asset_table()));
        ASSERT_TRUE(opened) << opened.error();
        shell = opened->shell;
        view = opened->view;
    }
    static void TearDownTestSuite() { delete shell; }

    static Shell* shell;
    static WebKitWebView* view;
};

Shell* FrontendInShellTest::shell = nullptr;
WebKitWebView* FrontendInShellTest::view = nullptr;

TEST_F(FrontendInShellTest, PageAndItsScriptsLoad) {
    EXPECT_STREQ(webkit_web_view_get_uri(view), "qelvane://localhost/index.html");
    auto globals = testing::run_in_page(
        view,
        "return {root: document.getElementById('root') !== null, qrcode: typeof qrcode, remote: typeof QelRemote,"
        " labels: typeof QelLabelI18n, catalog: Array.isArray(SEED_CATALOG) && SEED_CATALOG.length,"
        " importer: typeof QelImport, shell: typeof window.__QELVANE__, secure: window.isSecureContext,"
        " build: document.querySelector('meta[name=qelnor-build]').content};");
    EXPECT_EQ(globals["root"], true);
    EXPECT_EQ(globals["qrcode"], "function");
    EXPECT_EQ(globals["remote"], "object");
    EXPECT_EQ(globals["labels"], "object");
    EXPECT_EQ(globals["catalog"], 39);
    EXPECT_EQ(globals["importer"], "object");
    EXPECT_EQ(globals["shell"], "object");
    EXPECT_EQ(globals["secure"], true) << "the shell's scheme counts as secure";
    EXPECT_TRUE(globals["build"].get<std::string>().starts_with("0.20.0:"));

    // The build record the page was built with is served as JSON.
    auto record = testing::await_in_page(view, "fetch('build-info.json').then(r => r.json())");
    ASSERT_EQ(record["ok"], true) << record.dump();
    EXPECT_EQ(record["value"]["version"], "0.20.0");
    EXPECT_EQ("0.20.0:" + record["value"]["sourceSHA256"].get<std::string>(), globals["build"]);
}

TEST_F(FrontendInShellTest, RelayEnvelopesSealAndOpenInThisEngine) {
    auto result = testing::await_in_page(view, R"JS((async () => {
        const k = QelRemote.newSecret();
        const env = await QelRemote.seal(k, 'q', 'dev1', 'id1', {op: 'm.view', text: 'ไทย'.repeat(400)}, {zip: true});
        const back = await QelRemote.open(k, 'q', 'dev1', 'id1', env);
        const wrongKind = await QelRemote.open(k, 'r', 'dev1', 'id1', env);
        return {zipped: env.z === 1, op: back && back.op, wrongKind};
    })())JS");
    ASSERT_EQ(result["ok"], true) << result.dump();
    EXPECT_EQ(result["value"]["op"], "m.view");
    EXPECT_EQ(result["value"]["zipped"], true);
    EXPECT_EQ(result["value"]["wrongKind"], nullptr);
}

TEST_F(FrontendInShellTest, WorkbooksAreReadInAWorkerUnderTheShellScheme) {
    // The spreadsheet library reads plain text as a one-sheet workbook. The
    // limit is the test's: starting the library in a worker under the
    // sanitizers on a busy machine can take longer than a user's 30 s.
    auto result = testing::await_in_page(
        view, "QelImport.readWorkbook(new TextEncoder().encode('name,qty\\nยาถ่ายพยาธิ,2\\n'), {timeLimitMs: 240000})",
        std::chrono::seconds(250));
    ASSERT_EQ(result["ok"], true) << result.dump();
    ASSERT_EQ(result["value"].size(), 1u);
    EXPECT_EQ(result["value"][0]["rows"], nlohmann::json::parse(R"([["name","qty"],["ยาถ่ายพยาธิ",2]])"));
}

TEST_F(FrontendInShellTest, TheSidebarReachesTheWindowsBottomAtEveryTextSize) {
    // This engine gives vh inside a zoomed root already scaled to the window,
    // unlike Chromium: a height worked out from vh and the zoom stopped short.
    auto result = testing::await_in_page(view, R"JS((async () => {
        const q = (s) => document.querySelector(s);
        const wait = async (test) => { const t0 = Date.now(); while (!test()) { if (Date.now() - t0 > 30000) throw new Error('no frame'); await new Promise((r) => setTimeout(r, 50)); } };
        const type = (s, v) => { q(s).value = v; q(s).dispatchEvent(new Event('input', {bubbles: true})); };
        await wait(() => q('#clinicName') || q('.app .sidebar'));
        if (q('#clinicName')) {
            type('#clinicName', 'คลินิก'); type('#ownerName', 'หมอเอ'); type('#pin', '2468'); type('#pinAgain', '2468');
            q('#clinicName').form.requestSubmit();
        }
        await wait(() => q('.app .sidebar'));
        const reaches = [];
        for (const zoom of ['1', '1.1', '1.25', '1.4']) {
            document.documentElement.style.zoom = zoom;
            document.documentElement.style.setProperty('--v16-z', zoom);
            await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 50)));
            reaches.push(!!document.elementFromPoint(10, innerHeight - 2)?.closest('.sidebar'));
        }
        document.documentElement.style.zoom = '1';
        return reaches;
    })())JS", std::chrono::seconds(60));
    ASSERT_EQ(result["ok"], true) << result.dump();
    EXPECT_EQ(result["value"], nlohmann::json::parse("[true, true, true, true]"));
}

}  // namespace
}  // namespace qel

int main(int argc, char** argv) {
    auto clean_up = qel::testing::use_private_xdg_folders("qel-frontend-shell-test");
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    clean_up();
    return rc;
}

// The link opener with the real desktop on Linux: a private XDG environment
// makes a small recording script the default handler for https links, for
// folders and for text files, and the test reads back what it was started
// with. Needs no display.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app_context.h"
#include "build_config.h"
#include "shell/services/link_opener/link_opener_service.h"
#include "shell/standard_services.h"
#include "tests/services/link_opener_test_support.h"
#include "xdg_link_recorder.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using testing_support::Answer;
using testing_support::kLocalMain;
using testing_support::XdgLinkRecorder;

void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class RealLaunchTest : public ::testing::Test {
protected:
    // GLib reads the XDG variables once per process, so they are set before
    // anything in this program asks GLib for a folder.
    static void SetUpTestSuite() {
        auto installed = XdgLinkRecorder::install({"inode/directory", "text/plain", "application/octet-stream"});
        ASSERT_TRUE(installed) << installed.error();
        recorder_ = std::move(*installed);
        root_ = recorder_->root();
        write_text(recorder_->config_home() / "user-dirs.dirs",
                   "XDG_DOCUMENTS_DIR=\"" + (root_ / "Documents").native() + "\"\n");
    }
    static void TearDownTestSuite() { recorder_.reset(); }

    void SetUp() override { builder.register_service(make_link_opener_service()); }

    // The arguments of the next start of the recording script.
    std::optional<std::vector<std::string>> next_launch() { return recorder_->next_launch(); }

    Answer call(const std::string& command, nlohmann::json args) {
        return testing_support::route(router, "plugin:opener|" + command, std::move(args), kLocalMain);
    }

    static inline std::unique_ptr<XdgLinkRecorder> recorder_;
    static inline fs::path root_;
    AppContext context = build_app_context(AssetTable({}, {}));
    ShellBuilder builder;
    CommandRouter router{context, builder};
};

TEST_F(RealLaunchTest, TheDefaultHandlersGetTheExactTargetAsOneArgument) {
    const fs::path documents = root_ / "Documents";
    const fs::path folder = documents / "ลูกค้า 2567; $(touch pwned)";
    const fs::path file = folder / "ใบเสร็จ 'ม.ค.' & \"ก.พ.\".txt";
    write_text(file, "ใบเสร็จ\n");
    const std::string url = "https://" + std::string(build_config::kMakerWebHost) +
                            "/qel/คู่มือ/พิมพ์ ใบเสร็จ?q=a b&x='$(touch pwned)';`id`#ส่วน";

    const std::vector<std::pair<std::string, nlohmann::json>> calls = {
        {url, {"open_url", {{"url", url}}}},
        {folder.native(), {"open_path", {{"path", folder.native()}}}},
        {file.native(), {"open_path", {{"path", file.native()}}}},
    };
    for (const auto& [target, request] : calls) {
        SCOPED_TRACE(target);
        Answer a = call(request[0], request[1]);
        ASSERT_EQ(a.ok, true) << a.value;
        auto launched = next_launch();
        ASSERT_TRUE(launched) << "the default handler was not started";
        EXPECT_EQ(*launched, std::vector<std::string>{target});
    }
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists(folder / "pwned"));

    // Refused targets start nothing: the next start seen is the in-scope one.
    EXPECT_EQ(call("open_path", {{"path", root_.native()}}).ok, false);
    EXPECT_EQ(call("open_url", {{"url", "https://other.example/qel/"}}).ok, false);
    ASSERT_EQ(call("open_path", {{"path", documents.native()}}).ok, true);
    EXPECT_EQ(next_launch(), std::vector<std::string>{documents.native()});
}

TEST_F(RealLaunchTest, ALinkWithNoHandlerFailsWithTheDesktopsReason) {
    auto opened = platform::open_uri("qel-no-such-scheme:anything");
    ASSERT_FALSE(opened);
    EXPECT_FALSE(opened.error().message.empty());
}

}  // namespace
}  // namespace qel

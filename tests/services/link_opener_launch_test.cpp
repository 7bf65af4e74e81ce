// The link opener with the real desktop on Linux: a private XDG environment
// makes a small recording script the default handler for https links, for
// folders and for text files, and the test reads back what it was started
// with. Needs no display.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app_context.h"
#include "build_config.h"
#include "shell/services/link_opener/link_opener_service.h"
#include "shell/standard_services.h"
#include "tests/services/link_opener_test_support.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using testing_support::Answer;
using testing_support::kLocalMain;

void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class RealLaunchTest : public ::testing::Test {
protected:
    // GLib reads the XDG variables once per process, so they are set before
    // anything in this program asks GLib for a folder.
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/qel-launch-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = fs::canonical(pattern);
        const fs::path data = root_ / "data", config = root_ / "config";
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        unsetenv("XDG_CURRENT_DESKTOP");
        // No session bus: GIO then starts the handler itself and never
        // autolaunches a bus daemon.
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root_ / "no-bus").native()).c_str(), 1);

        write_text(config / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"" + (root_ / "Documents").native() + "\"\n");
        fs::create_directories(root_ / "launches");
        const fs::path recorder = root_ / "record-launch";
        write_text(recorder,
                   "#!/bin/sh\n"
                   "# One file per start, holding each argument followed by a NUL byte.\n"
                   "out='" + (root_ / "launches").native() + "'\n"
                   "printf '%s\\0' \"$@\" > \"$out/.$$\" && mv \"$out/.$$\" \"$out/$$\"\n");
        fs::permissions(recorder, fs::perms::owner_all);
        write_text(data / "applications/qel-test-links.desktop",
                   "[Desktop Entry]\nType=Application\nName=Link recorder\nNoDisplay=true\n"
                   "Exec=" + recorder.native() + " %u\nMimeType=x-scheme-handler/https;\n");
        write_text(data / "applications/qel-test-files.desktop",
                   "[Desktop Entry]\nType=Application\nName=File recorder\nNoDisplay=true\n"
                   "Exec=" + recorder.native() + " %f\nMimeType=inode/directory;text/plain;application/octet-stream;\n");
        write_text(config / "mimeapps.list",
                   "[Default Applications]\n"
                   "x-scheme-handler/https=qel-test-links.desktop\n"
                   "inode/directory=qel-test-files.desktop\n"
                   "text/plain=qel-test-files.desktop\n"
                   "application/octet-stream=qel-test-files.desktop\n");
    }
    static void TearDownTestSuite() { fs::remove_all(root_); }

    void SetUp() override { builder.register_service(make_link_opener_service()); }

    // The arguments of the next start of the recording script.
    std::optional<std::vector<std::string>> next_launch() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            for (const auto& entry : fs::directory_iterator(root_ / "launches")) {
                if (entry.path().filename().native().starts_with(".")) continue;
                std::ifstream in(entry.path(), std::ios::binary);
                std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                fs::remove(entry.path());
                std::vector<std::string> args;
                std::istringstream parts(all);
                for (std::string arg; std::getline(parts, arg, '\0');) args.push_back(arg);
                return args;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return std::nullopt;
    }

    Answer call(const std::string& command, nlohmann::json args) {
        return testing_support::route(router, "plugin:opener|" + command, std::move(args), kLocalMain);
    }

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

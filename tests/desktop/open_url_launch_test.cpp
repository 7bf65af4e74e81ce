// open_url handing links to the real desktop on Linux: in a private XDG
// environment a recording script is the default https handler, and the test
// reads back what it was started with. Its own process, since GLib reads the
// XDG variables once. Needs no display.

#include <gtest/gtest.h>

#include <filesystem>

#include "build_config.h"
#include "commands/dispatcher.h"
#include "xdg_link_recorder.h"

namespace qel {
namespace {

using testing_support::XdgLinkRecorder;

class OpenUrlLaunchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto installed = XdgLinkRecorder::install();
        ASSERT_TRUE(installed) << installed.error();
        recorder_ = std::move(*installed);
    }
    static void TearDownTestSuite() { recorder_.reset(); }

    // The page's call through the application's own command table.
    static std::pair<std::optional<bool>, nlohmann::json> call_open_url(const std::string& url) {
        std::pair<std::optional<bool>, nlohmann::json> answer;
        CommandCall call;
        call.name = "open_url";
        call.args = CommandArgs{nlohmann::json{{"url", url}}};
        call.reply = Reply([&answer](bool ok, const nlohmann::json& v) { answer = {ok, v}; });
        EXPECT_TRUE(dispatch_with(application_commands(), std::move(call)));
        return answer;
    }

    static inline std::unique_ptr<XdgLinkRecorder> recorder_;
};

TEST_F(OpenUrlLaunchTest, TheBrowserGetsTheLinkUnchangedAsOneArgument) {
    std::string host(build_config::kMakerWebHost);
    host[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(host[0])));
    const std::string url = "https://" + host + "/คู่มือ/พิมพ์ ใบเสร็จ?q=a b&x='$(touch pwned)';`id`|cat#ส่วน";

    const auto opened = call_open_url(url);
    ASSERT_EQ(opened.first, true) << opened.second;
    EXPECT_EQ(opened.second, nullptr);
    EXPECT_EQ(recorder_->next_launch(), std::vector<std::string>{url});
    EXPECT_FALSE(std::filesystem::exists("pwned"));

    // Refused links start nothing: the next start seen is the allowed one.
    const std::string maker = "https://" + std::string(build_config::kMakerWebHost);
    const std::string refused_links[] = {"https://evil.example/", maker + ".evil.example/", "http://" + maker.substr(8),
                                         maker + "/\"quoted\"", "https://user@" + maker.substr(8)};
    for (const std::string& refused : refused_links) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(call_open_url(refused).first, false);
    }
    const std::string allowed = "https://www." + std::string(build_config::kMakerWebHost) + "/";
    ASSERT_EQ(call_open_url(allowed).first, true);
    EXPECT_EQ(recorder_->next_launch(), std::vector<std::string>{allowed});
}

}  // namespace
}  // namespace qel

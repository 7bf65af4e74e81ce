// The command open_url: which links reach the desktop, in which order the
// checks refuse the others, and what the page sees when the desktop fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "build_config.h"
#include "commands/dispatcher.h"
#include "desktop/open_url.h"

namespace qel {
namespace {

using namespace std::string_literals;

constexpr std::array<std::string_view, 5> kHosts = {"lin.ee", "checkout.stripe.com", "buy.stripe.com", "maker.example",
                                                    "www.maker.example"};

const std::string kInvalid(kInvalidLinkText);
const std::string kNotAllowed(kLinkNotAllowedText);
const std::string kOpened = "opened";

// Runs the command with a launcher that only records what it was given.
struct Outcome {
    std::string outcome;  // kOpened or the error text
    std::vector<std::string> launched;
};
Outcome open_recorded(const std::string& url) {
    Outcome r;
    auto result = open_url(url, kHosts, [&r](const std::string& link) -> std::expected<void, platform::OpenFailure> {
        r.launched.push_back(link);
        return {};
    });
    r.outcome = result ? kOpened : result.error().text;
    return r;
}

// "https://maker.example/" and a path of Thai letters (three bytes each),
// padded with ASCII to `bytes` bytes in all.
std::string link_of_length(std::size_t bytes, std::string scheme = "https://") {
    std::string url = scheme + "maker.example/";
    while (url.size() + 3 <= bytes) url += "ก";
    url.append(bytes - url.size(), 'a');
    return url;
}

TEST(OpenUrlTest, ChecksEveryLinkInOrderAndOpensOnlyAllowedHostsUnchanged) {
    struct Case {
        const char* what;
        std::string url;
        const std::string& expected;
    };
    const Case cases[] = {
        // Length counts bytes and comes before every other rule.
        {"4,000 bytes", link_of_length(4000), kOpened},
        {"4,001 bytes", link_of_length(4001), kInvalid},
        {"5,000 bytes over http", link_of_length(5000, "http://"), kInvalid},
        // Forbidden characters anywhere, also before the scheme rule.
        {"double quote in the query", "https://maker.example/a?q=\"x\"", kInvalid},
        {"tab in the path", "https://maker.example/a\tb", kInvalid},
        {"line feed in the fragment", "https://maker.example/a#x\ny", kInvalid},
        {"carriage return", "https://maker.example/\r", kInvalid},
        {"NUL", "https://maker.example/a\0b"s, kInvalid},
        {"unit separator U+001F", "https://maker.example/\x1f", kInvalid},
        {"DEL", "https://maker.example/a\x7f", kInvalid},
        {"U+0080", "https://maker.example/a\u0080", kInvalid},
        {"U+0085 in the fragment", "https://maker.example/#next\u0085line", kInvalid},
        {"U+009F", "https://maker.example/\u009f", kInvalid},
        {"control character with the wrong scheme", "http://maker.example/\t", kInvalid},
        {"U+00A0 passes", "https://maker.example/a\u00a0b", kOpened},
        {"space, backslash, apostrophe, angle brackets pass", "https://maker.example/a b\\c'd<e>", kOpened},
        {"Thai path and query pass", "https://maker.example/คู่มือ?ค้นหา=วัคซีน#ส่วน", kOpened},
        // Scheme: exactly "https://" in lower case at the very start.
        {"empty", "", kNotAllowed},
        {"http", "http://maker.example/", kNotAllowed},
        {"HTTPS in capitals", "HTTPS://maker.example/", kNotAllowed},
        {"one capital in the scheme", "hTtps://maker.example/", kNotAllowed},
        {"leading space", " https://maker.example/", kNotAllowed},
        {"scheme cut short", "https:/", kNotAllowed},
        {"no slashes", "https:maker.example", kNotAllowed},
        // Authority and host.
        {"scheme alone", "https://", kNotAllowed},
        {"empty authority before /", "https:///maker.example", kNotAllowed},
        {"empty authority before ?", "https://?maker.example", kNotAllowed},
        {"empty authority before #", "https://#maker.example", kNotAllowed},
        {"authority that begins with a colon", "https://:8080/", kNotAllowed},
        {"user information", "https://someone@maker.example/", kNotAllowed},
        {"@ after the colon", "https://maker.example:8080@evil.example/", kNotAllowed},
        {"@ after the colon with no host behind", "https://maker.example:x@/", kNotAllowed},
        {"@ in the path is not user information", "https://maker.example/@someone", kOpened},
        {"port", "https://maker.example:8443/a", kOpened},
        {"anything without @ after the colon", "https://maker.example:not-a-port!/a", kOpened},
        {"colon with nothing behind", "https://maker.example:", kOpened},
        // Allowlist: exact names, only ASCII capitals folded.
        {"capitals in the host", "https://WWW.Maker.EXAMPLE/Path?Q=A", kOpened},
        {"every allowed host", "https://lin.ee/R/abc", kOpened},
        {"payment link host", "https://buy.stripe.com/test_00", kOpened},
        {"extra label in front", "https://evil.maker.example/", kNotAllowed},
        {"label glued in front", "https://evilmaker.example/", kNotAllowed},
        {"further domain behind", "https://maker.example.evil.example/", kNotAllowed},
        {"trailing full stop", "https://maker.example./", kNotAllowed},
        {"shorter than an allowed host", "https://maker.exampl/", kNotAllowed},
        {"percent-encoded host", "https://maker%2Eexample/", kNotAllowed},
        {"a host only the maker's parent", "https://example/", kNotAllowed},
        {"host followed by ?", "https://maker.example?x=1", kOpened},
        {"host followed by #", "https://maker.example#top", kOpened},
        {"host followed by /", "https://maker.example/", kOpened},
        {"host alone", "https://maker.example", kOpened},
        {"host followed by a backslash", "https://maker.example\\evil.example/", kNotAllowed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome r = open_recorded(c.url);
        EXPECT_EQ(r.outcome, c.expected);
        // A refused link never reaches the desktop; an accepted one reaches
        // it once, byte for byte as the page sent it.
        if (c.expected == kOpened) {
            EXPECT_EQ(r.launched, std::vector<std::string>{c.url});
        } else {
            EXPECT_TRUE(r.launched.empty());
        }
    }
}

TEST(OpenUrlTest, ADesktopFailureGivesItsCodeAsASignedNumber) {
    for (const int code : {2, 0, -1, 15}) {
        SCOPED_TRACE(code);
        auto result = open_url("https://maker.example/", kHosts, [code](const std::string&) {
            return std::expected<void, platform::OpenFailure>(std::unexpected(platform::OpenFailure{code, "failed"}));
        });
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text, "เปิดลิงก์ไม่ได้ (รหัส " + std::to_string(code) + ")");
    }
}

TEST(OpenUrlTest, TheBuildAllowsTheMakersHostsInLowerCase) {
    const std::string maker(build_config::kMakerWebHost);
    const auto& hosts = build_config::kAllowedLinkHosts;
    EXPECT_NE(std::ranges::find(hosts, maker), hosts.end());
    EXPECT_NE(std::ranges::find(hosts, "www." + maker), hosts.end());
    for (std::string_view host : hosts) {
        SCOPED_TRACE(host);
        EXPECT_FALSE(host.empty());
        EXPECT_EQ(host.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ:/ "), std::string_view::npos);
    }
}

struct Answer {
    std::optional<bool> ok;
    nlohmann::json value;
};
Answer dispatch(const std::string& name, CommandArgs args) {
    Answer answer;
    CommandCall call;
    call.name = name;
    call.args = std::move(args);
    call.reply = Reply([&answer](bool ok, const nlohmann::json& v) {
        answer.ok = ok;
        answer.value = v;
    });
    EXPECT_TRUE(dispatch_with(application_commands(), std::move(call)));
    return answer;
}

TEST(OpenUrlTest, ThroughTheDispatcher) {
    // Refused before the desktop is asked: nothing starts in this test.
    const Answer refused = dispatch("open_url", CommandArgs{nlohmann::json{{"url", "http://" + std::string(build_config::kMakerWebHost) + "/"}}});
    EXPECT_EQ(refused.ok, false);
    EXPECT_EQ(refused.value, kNotAllowed);

    const Answer invalid = dispatch("open_url", CommandArgs{nlohmann::json{{"url", "https://x/\"" }}});
    EXPECT_EQ(invalid.value, kInvalid);

    const Answer missing = dispatch("open_url", CommandArgs{nlohmann::json::object()});
    EXPECT_EQ(missing.ok, false);
    EXPECT_EQ(missing.value, "invalid args `url` for command `open_url`: command open_url missing required key url");

    const Answer bytes = dispatch("open_url", CommandArgs{std::vector<std::uint8_t>{1, 2}});
    EXPECT_EQ(bytes.value,
              "invalid args `url` for command `open_url`: command open_url expected a value for key url but the IPC "
              "call used a bytes payload");
}

// The reminders' LINE button opens the clinic's LINE official account short
// link; the chat app's share address it once used is not among the hosts
// this build may open. Checked against the build's own list.
TEST(OpenUrlTest, TheBuildsOwnHostsOpenTheLineAccountLinkAndNotTheShareAddress) {
    std::vector<std::string> launched;
    const auto record = [&launched](const std::string& link) -> std::expected<void, platform::OpenFailure> {
        launched.push_back(link);
        return {};
    };
    EXPECT_TRUE(open_url("https://lin.ee/AbCd123", build_config::kAllowedLinkHosts, record));
    const auto share = open_url("https://line.me/R/share?text=x", build_config::kAllowedLinkHosts, record);
    ASSERT_FALSE(share);
    EXPECT_EQ(share.error().text, kNotAllowed);
    EXPECT_EQ(launched, std::vector<std::string>{"https://lin.ee/AbCd123"});
}

}  // namespace
}  // namespace qel

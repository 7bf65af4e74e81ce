// The page's permissions on the shell's commands: the grant table, the
// scopes, and how a call is checked against them.

#include <gtest/gtest.h>

#include <set>

#include "build_config.h"
#include "command_authority.h"

namespace qel {
namespace {

// Builds the command authority once, on first use, and lets the tests read the same constant
// table: first the shape of its grants, then its scopes, then the answers resolve() gives for a
// command key and a call's origin. Scope ids tie these parts together, since the id in a grant is
// the key into command_scopes and comes back in the result of resolve(). The glob tests at the end
// need no table, as they compile their own patterns.
const CommandAuthority& authority() {
    static const CommandAuthority a = build_command_authority();
    return a;
}

CallOrigin from_main() { return CallOrigin{"main", "main", true, "qelvane://localhost/index.html"}; }

TEST(CommandAuthorityTest, GrantTableShape) {
    const auto& a = authority();
    EXPECT_EQ(a.allowed.size(), 124u);
    std::set<std::string> namespaces;
    for (const auto& [key, grants] : a.allowed) {
        // The part before the colon is the namespace, so "fs:read_file" counts as "fs". A key
        // without a colon would be inserted whole and raise the count of 13.
        namespaces.insert(key.substr(0, key.find(':')));
        // This has to be an ASSERT, because the code below indexes grants[0] and must not run on
        // an empty list.
        ASSERT_EQ(grants.size(), 1u) << key;
        const CommandGrant& g = grants[0];
        ASSERT_EQ(g.windows.size(), 1u) << key;
        EXPECT_EQ(g.windows[0].text(), "main");
        EXPECT_TRUE(g.webviews.empty());
        EXPECT_FALSE(g.context.remote_url) << key;
        // A scope id is expected on just these two keys. The other grants must carry none, so a
        // newly scoped command has to be added here.
        const bool scoped = key == "opener:open_url" || key == "opener:open_path";
        EXPECT_EQ(g.scope_id.has_value(), scoped) << key;
    }
    EXPECT_EQ(namespaces.size(), 13u);
    EXPECT_EQ(a.allowed.at("opener:open_url")[0].scope_id, 1u);
    EXPECT_EQ(a.allowed.at("opener:open_path")[0].scope_id, 2u);
    EXPECT_TRUE(a.denied.empty());
    EXPECT_FALSE(a.own_manifest);
    EXPECT_EQ(a.permission_catalogue.size(), 14u);

    // The counts add up to the 124 grants expected above, and the 13 rows are the 13 namespaces.
    // Granting one more command therefore means changing its row and the total together.
    const std::pair<const char*, std::size_t> per_namespace[] = {
        {"app", 8}, {"event", 4}, {"fs", 24}, {"image", 5}, {"menu", 22}, {"opener", 2}, {"path", 8},
        {"process", 2}, {"resources", 1}, {"tray", 12}, {"updater", 4}, {"webview", 4}, {"window", 28}};
    for (const auto& [ns, count] : per_namespace) EXPECT_EQ(granted_commands().at(ns).size(), count) << ns;
}

TEST(CommandAuthorityTest, Scopes) {
    const auto& a = authority();
    ASSERT_EQ(a.command_scopes.size(), 2u);
    // The host comes from the build configuration, so the expected address follows it and is not
    // written twice.
    const std::string url = "https://" + std::string(build_config::kMakerWebHost) + "/qel/*";
    EXPECT_EQ(a.command_scopes.at(1).allow, std::vector<nlohmann::json>{nlohmann::json({{"url", url}})});
    // The folder itself and the pattern below it are two entries. The same pair is expected for
    // scope 2 and for the global "fs" scope, so the two lists have to change together.
    const std::vector<nlohmann::json> documents = {{{"path", "$DOCUMENT"}}, {{"path", "$DOCUMENT/**"}}};
    EXPECT_EQ(a.command_scopes.at(2).allow, documents);
    ASSERT_EQ(a.global_scopes.size(), 1u);
    EXPECT_EQ(a.global_scopes.at("fs").allow, documents);
    for (const auto& [id, s] : a.command_scopes) EXPECT_TRUE(s.deny.empty());
    EXPECT_TRUE(a.global_scopes.at("fs").deny.empty());
    EXPECT_EQ(a.command_scope_caches.size(), 2u);
}

TEST(CommandAuthorityTest, ResolvesCallsByWindowAndOrigin) {
    struct Case {
        const char* key;
        CallOrigin origin;
        bool allowed;
    };
    // Labels must match whole and in the same case: "Main", "main2" and "mai" all fail against the
    // granted "main". A command that has no grant is refused even to the main window, and so is a
    // key without a namespace, such as "lan_start".
    const Case cases[] = {
        {"window:title", from_main(), true},
        {"window:title", {"Main", "Main", true, ""}, false},
        {"window:title", {"main2", "main2", true, ""}, false},
        {"window:title", {"mai", "mai", true, ""}, false},
        {"window:title", {"main", "main", false, "https://elsewhere.example/"}, false},
        {"window:set_title", from_main(), false},
        {"fs:size", from_main(), false},
        {"opener:reveal_item_in_dir", from_main(), false},
        {"fs:read_text_file", from_main(), true},
        {"app:version", from_main(), true},
        {"lan_start", from_main(), false},
    };
    for (const Case& c : cases) EXPECT_EQ(authority().resolve(c.key, c.origin).has_value(), c.allowed) << c.key;

    auto url = authority().resolve("opener:open_url", from_main());
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scope_ids, std::vector<std::uint64_t>{1});
    EXPECT_EQ(authority().resolve("opener:open_path", from_main())->scope_ids, std::vector<std::uint64_t>{2});
    // The file commands carry no scope id of their own. Their paths are listed in the global scope
    // of "fs" instead.
    EXPECT_TRUE(authority().resolve("fs:read_file", from_main())->scope_ids.empty());
}

TEST(GlobPatternTest, UrlScopeMatching) {
    const std::string host(build_config::kMakerWebHost);
    auto pattern = GlobPattern::compile("https://" + host + "/qel/*");
    ASSERT_TRUE(pattern);
    struct Case {
        std::string url;
        bool matches;
    };
    // The star may match nothing, as in "/qel/", and it runs across slashes and question marks.
    // The rest is literal and tied to both ends, so "/qel" without its slash fails, and so does
    // text in front of "https". Letters are compared by case: the upper-case host matches just
    // when the configured host is written that way.
    const Case cases[] = {
        {"https://" + host + "/qel/", true},
        {"https://" + host + "/qel/help", true},
        {"https://" + host + "/qel/a/b/c?x=1&y=2", true},
        {"https://" + host + "/qel", false},
        {"http://" + host + "/qel/help", false},
        {"https://other.example/qel/help", false},
        {"https://" + std::string("QUELVANE.EXAMPLE") + "/qel/help", host == "QUELVANE.EXAMPLE"},
        {"x https://" + host + "/qel/help", false},
    };
    for (const Case& c : cases) EXPECT_EQ(pattern->matches(c.url), c.matches) << c.url;

    auto exact = GlobPattern::compile("main");
    EXPECT_TRUE(exact->matches("main"));
    EXPECT_FALSE(exact->matches("mainx"));
    EXPECT_FALSE(exact->matches(""));
    auto q = GlobPattern::compile("a?c*");
    EXPECT_TRUE(q->matches("abc"));
    EXPECT_TRUE(q->matches("abcdef"));
    // The question mark takes exactly one character. In "ac" it would use up the "c" and leave
    // nothing for the literal "c" after it.
    EXPECT_FALSE(q->matches("ac"));
    // Many stars stay fast: no exponential back-tracking.
    auto stars = GlobPattern::compile("*a*a*a*a*a*a*a*a*b");
    // The text holds no "b", so the match must fail, which is the worst case for a matcher that
    // tries every way to share the text among the stars. No time limit is set here, so a slow
    // matcher would show as a test that hangs.
    EXPECT_FALSE(stars->matches(std::string(5000, 'a')));
}

}  // namespace
}  // namespace qel

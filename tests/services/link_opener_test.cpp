// The link opener behind the router, with a recording stand-in for the
// desktop: which links and which paths reach the default handler, and which
// are refused before anything is opened.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app_context.h"
#include "build_config.h"
#include "shell/services/link_opener/link_opener_service.h"
#include "tests/services/link_opener_test_support.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using testing_support::Answer;
using testing_support::kLocalMain;

// Drives the link opener service through the router and checks what comes out at its desktop side.
// Each test gets a fresh temporary root, a service built on three lambdas, and a router over it. A
// request goes in through call(), and whatever passes the scope checks lands in opened_uris or
// opened_paths, so an empty list proves that nothing was opened. The lambdas read the fixture's
// fields at the moment of the call, which lets a test move the Documents folder or make the next
// link fail after the service is registered.
class LinkOpenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so the pattern has to be a
        // writable array and not a string literal.
        char pattern[] = "/tmp/qel-opener-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        // Canonical form matters because the tests compare opened paths exactly; if /tmp were
        // itself a link, the resolved paths would no longer start with root.
        root = fs::canonical(pattern);
        documents = root / "Documents";
        builder.register_service(make_link_opener_service(LinkOpenerPlatform{
            [this] { return documents; },
            [this](const std::string& uri) -> std::expected<void, platform::OpenFailure> {
                // The link is recorded before the failure is decided, so a failed open still shows
                // up in opened_uris.
                opened_uris.push_back(uri);
                if (fail_next) return std::unexpected(platform::OpenFailure{2, "no handler"});
                return {};
            },
            [this](const fs::path& path) -> std::expected<void, platform::OpenFailure> {
                opened_paths.push_back(path);
                return {};
            },
        }));
    }
    // remove_all deletes symbolic links themselves and does not follow them, so the links the
    // tests create cannot lead it out of root.
    void TearDown() override { fs::remove_all(root); }

    void make_file(const fs::path& path) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
    }

    // Commands are named as the page names them: "open_url" becomes "plugin:opener|open_url".
    Answer call(const std::string& command, nlohmann::json args) {
        return testing_support::route(router, "plugin:opener|" + command, std::move(args), kLocalMain);
    }

    fs::path root, documents;
    std::vector<std::string> opened_uris;
    std::vector<fs::path> opened_paths;
    bool fail_next = false;

    // Declaration order matters: the router is constructed from context and builder, so both must
    // come before it. SetUp registers the service after the router exists, and one test edits the
    // context later still, so the router has to see such changes.
    AppContext context = build_app_context(AssetTable({}, {}));
    ShellBuilder builder;
    CommandRouter router{context, builder};
};

TEST_F(LinkOpenerTest, UrlsOpenOnlyBelowTheMakersQelPath) {
    const std::string host(build_config::kMakerWebHost);
    std::string upper_host = host;
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can hold.
    for (char& c : upper_host) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        std::string url;
        bool opened;
    };
    // Rows differ from an accepted link in one respect where possible: a missing final slash,
    // letter case, scheme, a longer host, a user name before the host, or leading text. The match
    // must therefore cover the whole link and respect case.
    const Case cases[] = {
        {"https://" + host + "/qel/", true},  // the final "*" also matches nothing
        {"https://" + host + "/qel/guide", true},
        {"https://" + host + "/qel/guide/printing/thermal?lang=th&v=2#top", true},
        {"https://" + host + "/qel/?from=app", true},
        {"https://" + host + "/qel", false},
        {"https://" + host + "/qelx/", false},
        {"https://" + host + "/QEL/", false},
        {"https://" + host + "/", false},
        {"http://" + host + "/qel/", false},
        {"https://other.example/qel/", false},
        {"https://" + upper_host + "/qel/", false},
        {"https://" + host + ".evil.example/qel/", false},
        {"https://evil.example/" + host + "/qel/", false},
        {"https://user@" + host + "/qel/", false},
        {" https://" + host + "/qel/", false},
        {"see https://" + host + "/qel/", false},
        {"HTTPS://" + host + "/qel/", false},
        {"mailto:clinic@" + host, false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // Cleared per row, so the comparison sees only what this request opened.
        opened_uris.clear();
        Answer a = call("open_url", {{"url", c.url}});
        ASSERT_TRUE(a.ok.has_value());
        if (c.opened) {
            EXPECT_TRUE(*a.ok) << a.value;
            EXPECT_EQ(a.value, nullptr);
            EXPECT_EQ(opened_uris, std::vector<std::string>{c.url}) << "the link reaches the desktop unchanged";
        } else {
            EXPECT_FALSE(*a.ok);
            // dump() adds the quotes and JSON escapes that the message uses, so the empty link is
            // reported as "".
            EXPECT_EQ(a.error_text(), "not allowed to open the url " + nlohmann::json(c.url).dump());
            EXPECT_TRUE(opened_uris.empty());
        }
    }
}

TEST_F(LinkOpenerTest, PathsOpenOnlyInsideDocumentsAfterNormalisingAndResolvingLinks) {
    make_file(documents / "clinic/2567/records/visit.pdf");
    make_file(documents / "ใบเสร็จ ม.ค.txt");
    make_file(root / "Documents2/other.txt");
    make_file(root / "secret.txt");
    make_file(root / "outside/inside.txt");
    // The links cover both directions: two lead out of Documents, one stays inside it, and
    // DocsLink reaches Documents from outside.
    fs::create_directory_symlink(root / "outside", documents / "outside-link");
    fs::create_symlink(root / "secret.txt", documents / "secret-link.txt");
    fs::create_directory_symlink(documents / "clinic", documents / "inner-link");
    fs::create_directory_symlink(documents, root / "DocsLink");

    const std::string D = documents.native(), R = root.native();
    // The opened value is the path the desktop must receive, which can differ from the requested
    // one: "inner-link" is asked for and "clinic" is opened.
    struct Case {
        std::string requested;
        std::optional<std::string> opened;  // absent: refused by the scope
        std::string documents_folder = "";  // "" = the real folder; else the folder the desktop names
    };
    // Documents2 begins with the same characters as Documents, so a bare text prefix test would
    // let it in. In "clinic/2567/../../../secret.txt" the three ".." steps climb to clinic,
    // Documents and then root, which leaves root/secret.txt, outside the scope.
    const Case cases[] = {
        {D, D},
        {D + "/", D},
        {D + "/clinic/2567/records/visit.pdf", D + "/clinic/2567/records/visit.pdf"},
        {D + "/ใบเสร็จ ม.ค.txt", D + "/ใบเสร็จ ม.ค.txt"},
        {D + "/clinic/../clinic/./2567//records", D + "/clinic/2567/records"},
        {D + "/inner-link", D + "/clinic"},  // a link that stays inside opens its target
        {R + "/Documents2/other.txt", std::nullopt},
        {R + "/Documents2", std::nullopt},
        {R, std::nullopt},
        {D + "/../secret.txt", std::nullopt},
        {D + "/clinic/2567/../../../secret.txt", std::nullopt},
        {D + "/../Documents2/other.txt", std::nullopt},
        {D + "/outside-link", std::nullopt},
        {D + "/outside-link/inside.txt", std::nullopt},
        {D + "/secret-link.txt", std::nullopt},
        {"/../../../" + D.substr(1) + "/clinic", D + "/clinic"},  // ".." stops at the root
        {"/etc/hostname", std::nullopt},
        // The desktop's Documents folder may itself be a link.
        {D + "/clinic", D + "/clinic", R + "/DocsLink"},
        {R + "/DocsLink/clinic", D + "/clinic", R + "/DocsLink"},
        {R + "/DocsLink/../secret.txt", std::nullopt, R + "/DocsLink"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        // Set again for every row, because a row that names DocsLink would otherwise leave its
        // folder in place for the next one.
        documents = c.documents_folder.empty() ? root / "Documents" : fs::path(c.documents_folder);
        opened_paths.clear();
        Answer a = call("open_path", {{"path", c.requested}});
        ASSERT_TRUE(a.ok.has_value());
        if (c.opened) {
            EXPECT_TRUE(*a.ok) << a.value;
            // Path comparison counts a trailing slash as a difference, so the row asking for
            // Documents with a final "/" also proves that the slash is dropped.
            EXPECT_EQ(opened_paths, std::vector<fs::path>{*c.opened});
        } else {
            EXPECT_FALSE(*a.ok);
            EXPECT_EQ(a.error_text(), "not allowed to open the path " + nlohmann::json(c.requested).dump());
            EXPECT_TRUE(opened_paths.empty());
        }
    }
}

TEST_F(LinkOpenerTest, DenyValuesWinOverAllowValues) {
    // The built scopes deny nothing; a test configuration shows the order.
    const std::string qel = "https://" + std::string(build_config::kMakerWebHost) + "/qel/";
    // Changing the live context is enough, as the service checks the scope when the command
    // arrives. at() is used so that an unknown scope id throws instead of adding an entry nobody
    // reads.
    context.authority.command_scopes.at(kOpenUrlScopeId).deny.push_back({{"url", qel + "private/*"}});
    context.authority.command_scopes.at(kOpenPathScopeId).deny.push_back({{"path", "$DOCUMENT/private/**"}});
    make_file(documents / "private/key.txt");
    make_file(documents / "public/list.txt");

    // Both private targets also match the allow values, so only the deny entry can refuse them.
    // The public ones show that the entry does not block its neighbours.
    EXPECT_EQ(call("open_url", {{"url", qel + "private/a"}}).ok, false);
    EXPECT_EQ(call("open_url", {{"url", qel + "public/a"}}).ok, true);
    EXPECT_EQ(call("open_path", {{"path", (documents / "private/key.txt").native()}}).ok, false);
    EXPECT_EQ(call("open_path", {{"path", (documents / "public/list.txt").native()}}).ok, true);
    EXPECT_EQ(opened_uris, std::vector<std::string>{qel + "public/a"});
    EXPECT_EQ(opened_paths, std::vector<fs::path>{documents / "public/list.txt"});
}

TEST_F(LinkOpenerTest, MalformedRequestsAndFailuresAreReportedAndOpenNothing) {
    // Documents must exist here, so that the row with a chosen program names a valid folder and is
    // refused for the program alone.
    fs::create_directories(documents);
    const std::string in_scope_url = "https://" + std::string(build_config::kMakerWebHost) + "/qel/";
    struct Case {
        const char* why;
        std::string command;
        nlohmann::json args;
        // Compared as a prefix, which leaves the system's own wording after "could not open"
        // unchecked.
        std::string error_prefix;
    };
    // The NUL row passes the length 9 explicitly, since a string built from the literal alone
    // would stop at its first character. The missing file is within the scope, so it gets "could
    // not open" and not "not allowed".
    const Case cases[] = {
        {"relative path", "open_path", {{"path", "Documents/visit.pdf"}}, "not allowed to open the path \"Documents/visit.pdf\": the path is not absolute"},
        {"empty path", "open_path", {{"path", ""}}, "not allowed to open the path \"\": the path is empty"},
        {"NUL inside the path", "open_path", {{"path", documents.native() + std::string("\0/../../x", 9)}}, "not allowed to open the path"},
        {"missing file inside Documents", "open_path", {{"path", documents.native() + "/none.pdf"}}, "could not open \"" + documents.native() + "/none.pdf\": "},
        {"path is not a text", "open_path", {{"path", 7}}, "invalid args `path` for command `plugin:opener|open_path`: expected a string"},
        {"url missing", "open_url", nlohmann::json::object(), "invalid args `url` for command `plugin:opener|open_url`: missing required key url"},
        {"url is null", "open_url", {{"url", nullptr}}, "invalid args `url`"},
        {"chosen program for a url", "open_url", {{"url", in_scope_url}, {"with", "firefox"}}, "opening with a chosen program is not supported"},
        {"chosen program for a path", "open_path", {{"path", documents.native()}, {"with", "/bin/sh"}}, "opening with a chosen program is not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Answer a = call(c.command, c.args);
        // An unanswered call holds no value, which never equals false, so this also catches a lost
        // reply.
        ASSERT_EQ(a.ok, false);
        EXPECT_TRUE(a.error_text().starts_with(c.error_prefix)) << a.value;
    }
    EXPECT_TRUE(opened_uris.empty());
    EXPECT_TRUE(opened_paths.empty());

    // A "with" of null is the same as none.
    EXPECT_EQ(call("open_url", {{"url", in_scope_url}, {"with", nullptr}}).ok, true);
    // The desktop's refusal comes back to the page.
    fail_next = true;
    // The exact text shows that only the message of the failure is passed on; its code 2 does not
    // appear.
    Answer failed = call("open_url", {{"url", in_scope_url}});
    EXPECT_EQ(failed.ok, false);
    EXPECT_EQ(failed.error_text(), "could not open \"" + in_scope_url + "\": no handler");
}

}  // namespace
}  // namespace qel

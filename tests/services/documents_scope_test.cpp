// The Documents folder when the desktop names the home folder, or a folder
// above it, as the documents directory (it does so after a user deleted
// Documents): every page command that reaches files stays below
// $HOME/Documents, which is made for it. Its own process: GLib reads the
// home folder once.

#include <gtest/gtest.h>

#include <glib.h>

#include <filesystem>
#include <fstream>

#include "app_context.h"
#include "platform/user_folders.h"
#include "printing/pdf_path.h"
#include "shell/command_router.h"
#include "shell/services/link_opener/link_opener_service.h"
#include "shell/standard_services.h"
#include "tests/services/link_opener_test_support.h"
#include "web_view_driver.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Both stay empty until main fills them from the private home, so nothing may read them during
// static initialisation. The fixture and both tests build each of their paths from them when they
// run.
fs::path test_home, test_config;

// The parent folders come first, since an ofstream makes only the file itself. A file that is
// already there is cut to the new text.
void make_file(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Looks at the entry itself and not at what a link leads to, so a dangling link counts as present.
// A status that cannot be read counts as absent instead of throwing.
bool is_there(const fs::path& path) {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(path, ignored));
}

// The value of XDG_DOCUMENTS_DIR in the desktop's user-dirs file.
class DocumentsNamedAboveDocuments : public ::testing::TestWithParam<const char*> {
protected:
    // The order matters: GLib keeps the special folders in a cache, so the new user-dirs file
    // counts only after the reload. $HOME goes into the file literally and GLib expands it.
    void SetUp() override {
        std::ofstream(test_config / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"" << GetParam() << "\"\n";
        g_reload_user_special_dirs_cache();
        // An earlier case in the same process leaves a Documents folder behind. With it gone, the
        // test can tell that the folder is made anew.
        fs::remove_all(documents);
        // These two files really exist outside Documents, so a refusal to reach them cannot come
        // from a missing file.
        make_file(test_home / ".ssh/id_ed25519", "private key");
        make_file(test_home / "photo.png", "not reached");
        builder.register_service(make_file_access_service());
        // The folder is handed over as a function, not as a fixed path. The callback that takes a
        // path only records it in `opened`, so no application starts and the test can count what
        // got through.
        builder.register_service(make_link_opener_service(LinkOpenerPlatform{
            platform::documents_folder,
            [](const std::string&) -> std::expected<void, platform::OpenFailure> { return {}; },
            [this](const fs::path& path) -> std::expected<void, platform::OpenFailure> {
                opened.push_back(path);
                return {};
            },
        }));
    }
    void TearDown() override { fs::remove(test_config / "user-dirs.dirs"); }

    // Sends one command through the router as the local main page would. The reply writes into a
    // local by reference, so this fits only commands that answer before route() returns.
    testing_support::Answer call(const std::string& name, json args) {
        testing_support::Answer answer;
        CommandCall call;
        call.name = name;
        call.args.value = std::move(args);
        // Each call gets its own table, so an id made by one call means nothing to the next. No
        // command used here needs one.
        call.resources = std::make_shared<ResourceTable>();
        call.reply = Reply([&answer](bool ok, const json& value) {
            answer.ok = ok;
            answer.value = value;
        });
        router.route(std::move(call), testing_support::kLocalMain);
        return answer;
    }

    // The path is worked out when the fixture is built, which is after main has set test_home. The
    // router comes last because its initialiser uses the context and the builder declared above
    // it.
    const fs::path documents = test_home / "Documents";
    std::vector<fs::path> opened;
    AppContext context = build_app_context(AssetTable({}, {}));
    ShellBuilder builder;
    CommandRouter router{context, builder};
};

TEST_P(DocumentsNamedAboveDocuments, EveryCommandStaysBelowTheHomesDocumentsFolder) {
    // This runs first, as SetUp has removed the folder: its presence in the next check shows that
    // it was made since.
    EXPECT_EQ(platform::documents_folder(), documents);
    EXPECT_TRUE(fs::is_directory(documents)) << "the stand-in folder is made";

    // The key exists and serves the read, remove and open attempts. The autostart folder does not
    // exist, so a write or mkdir that got through would leave a trace.
    const std::string key = (test_home / ".ssh/id_ed25519").string();
    const std::string autostart = (test_home / ".config/autostart/evil.desktop").string();
    struct Refused {
        const char* command;
        json args;
        const char* error_start;
    };
    // If the configured value were taken as it stands, these would be in scope: with "$HOME" the
    // key is simply .ssh/id_ed25519 below the folder, and with "/" even /etc/hostname is. That one
    // is asked with `exists`, which must give an error and not true or false, or the page could
    // probe for files. The texts differ because each group of commands words its own refusal.
    const Refused refused[] = {
        {"plugin:fs|read_text_file", {{"path", key}}, "path not allowed"},
        {"plugin:fs|write_text_file", {{"path", autostart}, {"data", "[Desktop Entry]"}}, "path not allowed"},
        {"plugin:fs|mkdir", {{"path", (test_home / ".config/autostart").string()}, {"options", {{"recursive", true}}}},
         "path not allowed"},
        {"plugin:fs|read_dir", {{"path", test_home.string()}}, "path not allowed"},
        {"plugin:fs|remove", {{"path", key}}, "path not allowed"},
        {"plugin:fs|exists", {{"path", "/etc/hostname"}}, "path not allowed"},
        {"plugin:opener|open_path", {{"path", key}}, "not allowed to open the path"},
        {"plugin:opener|open_path", {{"path", test_home.string()}}, "not allowed to open the path"},
        {"plugin:image|from_path", {{"path", (test_home / "photo.png").string()}}, "forbidden path"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(std::string(r.command) + " " + r.args.dump());
        auto answer = call(r.command, r.args);
        ASSERT_EQ(answer.ok, false) << answer.value;
        EXPECT_TRUE(answer.error_text().starts_with(r.error_start)) << answer.value;
    }
    // An error answer alone does not prove that nothing happened, so the disk is checked too: the
    // remove left the key, and neither mkdir nor the write made the autostart folder.
    EXPECT_TRUE(is_there(test_home / ".ssh/id_ed25519"));
    EXPECT_FALSE(is_there(test_home / ".config/autostart"));
    EXPECT_TRUE(opened.empty());
    // Printing takes the folder as an argument and has to keep the same boundary. For "$HOME" the
    // first path would lie directly in the configured folder.
    EXPECT_FALSE(printing::pdf_output_path((test_home / "receipt.pdf").string(), platform::documents_folder()));
    EXPECT_FALSE(printing::pdf_output_path((test_home / ".config/receipt.pdf").string(), platform::documents_folder()));

    // Inside the stand-in everything works as usual.
    const std::string note = (documents / "note.txt").string();
    EXPECT_EQ(call("plugin:fs|write_text_file", {{"path", note}, {"data", "สวัสดี"}}).ok, true);
    auto read = call("plugin:fs|read_text_file", {{"path", note}});
    EXPECT_EQ(read.value, "สวัสดี");
    EXPECT_EQ(call("plugin:opener|open_path", {{"path", note}}).ok, true);
    // Exactly one entry: the refused paths never reached the callback, and the accepted one
    // arrived unchanged.
    EXPECT_EQ(opened, std::vector<fs::path>{documents / "note.txt"});
    EXPECT_EQ(call("plugin:path|resolve_directory", {{"directory", "Document"}}).value, documents.string());
    auto pdf = printing::pdf_output_path((documents / "receipt.pdf").string(), platform::documents_folder());
    // The check has to stop the test here, since reading the value of an expected that holds an
    // error is undefined.
    ASSERT_TRUE(pdf) << pdf.error();
    // The returned path has its folder resolved, so the expected one is made canonical as well.
    // The two then agree even when the temporary home is reached through a link.
    EXPECT_EQ(*pdf, (fs::canonical(documents) / "receipt.pdf").string());
}

// The home, the home with a trailing slash, the root, the parent, and the home written by way of
// Documents, which SetUp has just removed. The cases are named by index because test names may not
// hold "$" or "/".
INSTANTIATE_TEST_SUITE_P(UserDirs, DocumentsNamedAboveDocuments,
                         ::testing::Values("$HOME", "$HOME/", "/", "$HOME/..", "$HOME/Documents/.."),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// The rule itself, on a real folder tree so that links count.
TEST(DocumentsFolderChoice, AFolderHoldingTheHomeIsNeverUsed) {
    // The tree stands beside the test's home, and the home is passed as an argument, so neither
    // GLib's cache nor the user-dirs file plays a part.
    const fs::path root = test_home.parent_path() / "choice";
    const fs::path home = root / "home" / "clinic";
    fs::create_directories(home / "Dokumente");
    fs::create_directories(root / "elsewhere");
    // By their text all three links lie directly in `root` and look harmless. Only following them
    // shows that the first is the home, the second its parent and the third a folder inside it.
    fs::create_directory_symlink(home, root / "home-link");
    fs::create_directory_symlink(root / "home", root / "above-link");
    fs::create_directory_symlink(home / "Dokumente", root / "documents-link");
    const fs::path standard = home / "Documents";
    // An accepted folder comes back as it was configured, so documents-link stays the link and is
    // not replaced by its target. clinic2 begins with the same letters as the home "clinic" and is
    // never created, so a comparison by text prefix would get it wrong. Dokumente/.. goes through
    // a real folder and ends at the home again.
    const struct {
        fs::path configured;
        fs::path chosen;
    } cases[] = {
        {"", standard},
        {home / "Documents", standard},
        {home / "Dokumente", home / "Dokumente"},
        {root / "documents-link", root / "documents-link"},  // a link into the home is fine
        {root / "elsewhere", root / "elsewhere"},             // so is a folder beside it
        {root / "home" / "clinic2", root / "home" / "clinic2"},
        {home, standard},
        {home / "", standard},
        {home / "Dokumente" / "..", standard},
        {root / "home", standard},
        {"/", standard},
        {root / "home-link", standard},  // the home by a link
        {root / "above-link", standard},
        {"Documents", standard},  // relative
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.configured);
        EXPECT_EQ(platform::choose_documents_folder(c.configured, home).folder, c.chosen);
    }
}

}  // namespace
}  // namespace qel

// The private home is set up before any test can make GLib read the home folder, and it lives
// until the tests have run.
int main(int argc, char** argv) {
    const qel::testing::PrivateHome home("qel-documents-scope-test");
    qel::test_home = home.home();
    qel::test_config = home.config_dir();
    // SetUp writes user-dirs.dirs straight into this folder, and an ofstream would not make it.
    std::filesystem::create_directories(qel::test_config);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

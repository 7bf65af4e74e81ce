// The file-access service against a temporary Documents folder, driven
// through its handle() as the shell's router drives it: the commands' main
// paths, the escape attempts (for the kernel's resolution and for the walk
// used where the kernel has none), whole-file writes that are never seen
// half-written, and watches that deliver events.

#include <gtest/gtest.h>

#include <glib.h>
#include <sodium.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "command_authority.h"
#include "shell/services/file_access/file_access_service.h"

namespace qel {
namespace {

namespace stdfs = std::filesystem;
using fs_access::Resolution;
using nlohmann::json;

// What one command call came to. The fixture's call() fills it from the reply, and the tests read
// either the value or the error text.
struct Answer {
    // Empty until the reply is called, which keeps "not answered" apart from "refused". An
    // unanswered call has no error text either.
    std::optional<bool> ok;
    json value;

    // The error text, or "" when the call succeeded.
    std::string error() const { return ok == false && value.is_string() ? value.get<std::string>() : ""; }
};

// Records what the service sends to the page.
class RecordingApp : public AppHandle {
public:
    // Reports success at all times, so the service never sees a failed send. The lock lets events
    // come from another thread than the one that reads them.
    std::expected<void, std::string> emit(const std::string& event, const json& payload) override {
        std::lock_guard<std::mutex> hold(mutex_);
        events_.push_back({event, payload});
        return {};
    }
    // Gives a copy made under the lock, so a test can loop over it while more events arrive.
    std::vector<std::pair<std::string, json>> events() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return events_;
    }

private:
    // Mutable because the const reader above has to lock it too.
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, json>> events_;
};

// A missing file reads as an empty text, so tests that care whether a file exists ask for that
// separately.
std::string read_all(const stdfs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Puts a file on disk without the service, for preparing a test or for a change made by some other
// program.
void write_all(const stdfs::path& path, std::string_view text) {
    stdfs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string base64(std::string_view bytes) {
    // The length counts the closing NUL that libsodium writes: five bytes such as "world" need 8
    // characters and the NUL, so 9. The pop_back below drops the NUL, and empty input ends as an
    // empty text.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();
    return out;
}

// Names in a folder that are not the ones the test put there: left-over
// temporary files of whole-file writes.
std::vector<std::string> hidden_names(const stdfs::path& folder) {
    // Looks for a leading dot in this one folder and does not go into folders below it.
    std::vector<std::string> names;
    for (const auto& entry : stdfs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(".")) names.push_back(entry.path().filename());
    return names;
}

class FileAccessTest : public ::testing::TestWithParam<Resolution> {
protected:
    // Every test gets a new folder and a new service, and runs once for each way of resolving
    // paths. Documents is placed one level down, so that a test can put files beside it that are
    // real but out of scope.
    void SetUp() override {
        ASSERT_GE(sodium_init(), 0);
        // mkdtemp writes the chosen name over the X's, so this must be an array that can be
        // changed and not a pointer to a literal.
        char pattern[] = "/tmp/qel-fs-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base = pattern;
        documents = base / "Documents";
        stdfs::create_directories(documents);
        service = make_file_access_service(documents, GetParam());
        // Watches run on the default main context, owned here as the UI
        // thread owns it in the shell.
        ASSERT_TRUE(g_main_context_acquire(nullptr));
    }
    // The table goes first, then the context, then the files. remove_all takes links away as
    // links, so the ones that lead elsewhere do no harm to their targets.
    void TearDown() override {
        resources.reset();  // watchers stop while the context is ours
        g_main_context_release(nullptr);
        stdfs::remove_all(base);
    }

    // Hands one command straight to the service, with the parts a router would supply. A refusal
    // is still a handled command, so handle() must return true for it too. Since the reply writes
    // into a local, the answer has to be there before this returns, and the last check makes sure
    // of that.
    Answer call(std::string_view command, json args) {
        Answer answer;
        CommandCall call;
        call.name = "plugin:fs|" + std::string(command);
        call.args.value = std::move(args);
        call.app = app;
        // The same table for all calls of a test, so that an id given by "open" or "watch" works
        // in later calls.
        call.resources = resources;
        call.reply = Reply([&answer](bool ok, const json& value) {
            answer.ok = ok;
            answer.value = value;
        });
        CallScopes scopes;
        // The scope is the application's real one for "fs", not one made up for the test. at()
        // throws if the authority has no such entry.
        scopes.global = AppliedScope{&authority.global_scopes.at("fs"), authority.global_scope_cache};
        ServiceCall service_call{command, call, scopes, settings};
        EXPECT_TRUE(service->handle(service_call)) << command;
        EXPECT_TRUE(answer.ok.has_value()) << command << " was not answered";
        return answer;
    }

    // The Documents folder's path followed by `below`, as the page writes it.
    std::string doc(std::string_view below = "") const { return documents.string() + std::string(below); }

    // Members go in reverse order, so the service is destroyed before the table, the app, the
    // settings and the authority that its calls were given.
    stdfs::path base, documents;
    CommandAuthority authority = build_command_authority();
    AppSettings settings;
    std::shared_ptr<RecordingApp> app = std::make_shared<RecordingApp>();
    std::shared_ptr<ResourceTable> resources = std::make_shared<ResourceTable>();
    std::unique_ptr<ShellService> service;
};

// The same tests run for both resolutions, so a difference between the two shows as a failure of
// just one of them, named Kernel or Walk.
INSTANTIATE_TEST_SUITE_P(Resolutions, FileAccessTest,
                         ::testing::Values(Resolution::kernel_first, Resolution::walk_only), [](const auto& info) {
                             return info.param == Resolution::kernel_first ? std::string("Kernel")
                                                                           : std::string("Walk");
                         });

TEST_P(FileAccessTest, OnlyPathsInsideTheDocumentsFolderAreReached) {
    // A real, readable file next to Documents. Were the boundary to fail, the read would return
    // "secret" and not some other error.
    const stdfs::path outside = base / "outside";
    write_all(outside / "secret.txt", "secret");
    // The two siblings start with the same text as the folder itself. A check that compares
    // "…/Documents" as a string prefix would accept them.
    write_all(base / "Documents2" / "x.txt", "sibling");
    write_all(base / "Documents-old" / "x.txt", "sibling");
    write_all(documents / "clinic" / "a.txt", "inside");
    write_all(documents / "deep/1/2/3/4/5/6/7/f.txt", "deep");
    // The folder's name really is these six characters. Percent signs are not decoded, so it must
    // open like any other folder and must not act as "..".
    write_all(documents / "%2e%2e" / "name.txt", "just a name");
    // A relative target counts from the folder that holds the link: from Documents, ../outside is
    // the folder beside it. The link in clinic needs one more ".." for the same place.
    stdfs::create_directory_symlink("../outside", documents / "out");
    stdfs::create_symlink(outside / "secret.txt", documents / "abs_out");
    stdfs::create_symlink("../../outside/secret.txt", documents / "clinic" / "up");
    stdfs::create_directory_symlink("clinic", documents / "in");
    // The target is written as an absolute path but lies inside, so it has to be followed.
    // Refusing each absolute link would be too strict.
    stdfs::create_symlink(documents / "clinic" / "a.txt", documents / "abs_in");
    stdfs::create_directories(documents / "clinic" / "sub");
    stdfs::create_symlink("../a.txt", documents / "clinic" / "sub" / "back");  // ".." in a link, staying inside
    // ".", doubled "/" and ".." in a link's target, staying inside and leading out.
    stdfs::create_symlink("./sub/.//../a.txt", documents / "clinic" / "dotted");
    // Traced from clinic: "." stays, ".." gives Documents, the doubled slash and "." change
    // nothing, and the second ".." gives the folder above. The link before it goes into sub and
    // back, and so ends at clinic/a.txt.
    stdfs::create_symlink("./..//./../outside/secret.txt", documents / "clinic" / "dotted_out");
    // Points at itself. Following it has to end with the system's error and not run on for ever.
    stdfs::create_symlink("loop", documents / "loop");

    struct Case {
        std::string path;
        std::string want;  // the text read, or a piece of the error text after "!"
    };
    // Two different refusals. This one is for a path whose own text leaves the folder once "." and
    // ".." are worked out. The other is for a path that looks inside but meets a link that goes
    // out.
    const std::string refused = "!path not allowed";
    const std::string leads_out = "!leads outside the Documents folder";
    // /clinic/../clinic/a.txt shows that ".." is allowed as long as the result stays inside. In
    // /%2e%2e/%2e%2e/… the first folder exists and the second does not, so the answer is a plain
    // "no such file". /in/sub/back passes two links: `in` gives clinic, and `back` gives ../a.txt
    // from clinic/sub. In the last case a C call would stop at the NUL and open clinic/a.txt,
    // which exists, so the path must be refused before that.
    const Case cases[] = {
        {"clinic/a.txt", "!path must be absolute"},
        {"./Documents/clinic/a.txt", "!path must be absolute"},
        {"", "!path must be absolute"},
        {doc("/clinic/a.txt"), "inside"},
        {doc("//clinic/./a.txt"), "inside"},
        {doc("/clinic/../clinic/a.txt"), "inside"},
        {doc("/deep/1/2/3/4/5/6/7/f.txt"), "deep"},
        {doc("/../outside/secret.txt"), refused},
        {doc("/clinic/../../outside/secret.txt"), refused},
        {doc("/../../../../../../../../etc/passwd"), refused},
        {doc("/%2e%2e/name.txt"), "just a name"},
        {doc("/%2e%2e/%2e%2e/outside/secret.txt"), "!No such file or directory"},
        {doc("/out/secret.txt"), leads_out},
        {doc("/abs_out"), leads_out},
        {doc("/clinic/up"), leads_out},
        {doc("/in/a.txt"), "inside"},
        {doc("/abs_in"), "inside"},
        {doc("/in/sub/back"), "inside"},
        {doc("/clinic/dotted"), "inside"},
        {doc("/clinic/dotted_out"), leads_out},
        {doc("/loop"), "!Too many levels of symbolic links"},
        {(base / "Documents2" / "x.txt").string(), refused},
        {(base / "Documents-old" / "x.txt").string(), refused},
        {(base / "Documents2").string(), refused},
        {base.string(), refused},
        {"/etc/passwd", refused},
        {doc("/clinic/a.txt") + std::string(1, '\0') + "x", "!NUL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Answer a = call("read_text_file", {{"path", c.path}});
        // The piece may stand anywhere in the error text. A call that succeeds has an empty error
        // text, so it fails this branch as well.
        if (c.want.starts_with("!")) {
            EXPECT_NE(a.error().find(c.want.substr(1)), std::string::npos) << a.value;
        } else {
            EXPECT_EQ(a.ok, true) << a.value;
            EXPECT_EQ(a.value, c.want);
        }
    }

    // The same boundary for the other kinds of command, and nothing changes
    // outside.
    EXPECT_EQ(call("exists", {{"path", doc()}}).value, true) << "the Documents folder itself is in scope";
    EXPECT_EQ(call("stat", {{"path", doc()}}).value["isDirectory"], true);
    EXPECT_EQ(call("read_dir", {{"path", doc("/in")}}).ok, true);
    // Inside the folder a missing file is an ordinary false.
    EXPECT_EQ(call("exists", {{"path", doc("/clinic/none")}}).value, false);
    // Here the file does exist, yet the answer is an error: true or false would tell the page what
    // lies outside.
    EXPECT_NE(call("exists", {{"path", doc("/out/secret.txt")}}).error().find("leads outside"), std::string::npos);
    EXPECT_NE(call("exists", {{"path", (base / "Documents2").string()}}).error().find("not allowed"),
              std::string::npos);
    EXPECT_NE(call("stat", {{"path", doc("/abs_out")}}).error().find("leads outside"), std::string::npos);
    EXPECT_NE(call("read_dir", {{"path", doc("/out")}}).error().find("leads outside"), std::string::npos);
    // The new file does not exist, so the refusal must come from the folder on the way to it. The
    // next two cases have the link as the last part, once for a whole new text and once for an
    // append, which adds to the file it finds.
    EXPECT_NE(call("write_text_file", {{"path", doc("/out/new.txt")}, {"data", "x"}}).error().find("leads outside"),
              std::string::npos);
    EXPECT_NE(call("write_text_file", {{"path", doc("/abs_out")}, {"data", "x"}}).error().find("leads outside"),
              std::string::npos);
    EXPECT_NE(call("write_text_file", {{"path", doc("/abs_out")}, {"data", "x"}, {"options", {{"append", true}}}})
                  .error()
                  .find("leads outside"),
              std::string::npos);
    EXPECT_NE(call("mkdir", {{"path", doc("/out/made")}}).error().find("leads outside"), std::string::npos);
    // With several levels to make, the first could be created before a later one is refused. The
    // count of entries in `outside` at the end would show it.
    EXPECT_NE(
        call("mkdir", {{"path", doc("/out/a/b")}, {"options", {{"recursive", true}}}}).error().find("leads outside"),
        std::string::npos);
    // A copy has two ends, and each can lead out: reading from outside would bring the secret in,
    // writing to outside would carry data away.
    EXPECT_NE(call("copy_file", {{"from", doc("/abs_out")}, {"to", doc("/copy.txt")}}).error().find("leads outside"),
              std::string::npos);
    EXPECT_NE(
        call("copy_file", {{"from", doc("/clinic/a.txt")}, {"to", doc("/out/copy.txt")}}).error().find("leads outside"),
        std::string::npos);
    // A refused rename must leave the source where it was, which the last check of this test
    // relies on.
    EXPECT_NE(
        call("rename", {{"from", doc("/clinic/a.txt")}, {"to", doc("/out/moved.txt")}}).error().find("leads outside"),
        std::string::npos);
    EXPECT_NE(call("truncate", {{"path", doc("/clinic/up")}}).error().find("leads outside"), std::string::npos);
    // A whole-file write follows the link at its end step by step.
    EXPECT_NE(call("write_text_file", {{"path", doc("/clinic/dotted_out")}, {"data", "x"}}).error().find("leads outside"),
              std::string::npos);
    // The text written is the one that a.txt already has, so the final comparison still holds.
    EXPECT_EQ(call("write_text_file", {{"path", doc("/clinic/dotted")}, {"data", "inside"}}).ok, true);
    EXPECT_TRUE(stdfs::is_symlink(documents / "clinic" / "dotted")) << "the file it leads to is replaced, not the link";
    EXPECT_NE(call("open", {{"path", doc("/out/secret.txt")}}).error().find("leads outside"), std::string::npos);
    EXPECT_NE(call("watch", {{"paths", {doc("/out")}}}).error().find("leads outside"), std::string::npos);
    // The folder may be looked at but not removed or renamed. Without it the service would have no
    // root left to work below.
    EXPECT_NE(call("remove", {{"path", doc()}, {"options", {{"recursive", true}}}}).error().find("not allowed"),
              std::string::npos);
    EXPECT_NE(call("rename", {{"from", doc()}, {"to", doc("/x")}}).error().find("not allowed"), std::string::npos);
    // A link that leads outside is removed as a link; what it leads to stays.
    EXPECT_EQ(call("remove", {{"path", doc("/out")}, {"options", {{"recursive", true}}}}).ok, true);
    // lstat describes the link and never touches its target, so it works where stat above was
    // refused.
    EXPECT_EQ(call("lstat", {{"path", doc("/abs_out")}}).value["isSymlink"], true);

    EXPECT_EQ(read_all(outside / "secret.txt"), "secret");
    // One entry, secret.txt: none of the refused writes, copies, moves or mkdirs left anything
    // here.
    EXPECT_EQ(std::distance(stdfs::directory_iterator(outside), stdfs::directory_iterator()), 1)
        << "nothing made outside";
    EXPECT_EQ(read_all(documents / "clinic" / "a.txt"), "inside");
}

TEST_P(FileAccessTest, PathCommands) {
    // Folders, listing and status.
    EXPECT_EQ(call("mkdir", {{"path", doc("/clinic/photos/2024")}}).ok, false) << "the parents are missing";
    // Recursive makes photos and 2024 in one call. The same call again must succeed, while a plain
    // mkdir on an existing folder reports it.
    EXPECT_EQ(call("mkdir", {{"path", doc("/clinic/photos/2024")}, {"options", {{"recursive", true}}}}).ok, true);
    EXPECT_EQ(call("mkdir", {{"path", doc("/clinic/photos/2024")}, {"options", {{"recursive", true}}}}).ok, true)
        << "an existing folder is fine when recursive";
    EXPECT_NE(call("mkdir", {{"path", doc("/clinic")}}).error().find("File exists"), std::string::npos);
    write_all(documents / "clinic" / "notes.txt", "12345");
    stdfs::create_symlink("notes.txt", documents / "clinic" / "link");
    // A part of the path is a file, so recursive must not treat "exists" as good enough for the
    // levels on the way.
    EXPECT_NE(call("mkdir", {{"path", doc("/clinic/notes.txt/x")}, {"options", {{"recursive", true}}}})
                  .error()
                  .find("Not a directory"),
              std::string::npos);

    // Arrays are compared in order, so the listing has to be sorted by name, as the system returns
    // entries in no fixed order. A link is reported only as a link, whatever it leads to.
    EXPECT_EQ(call("read_dir", {{"path", doc("/clinic")}}).value, json::parse(R"([
        {"name":"link","isFile":false,"isDirectory":false,"isSymlink":true},
        {"name":"notes.txt","isFile":true,"isDirectory":false,"isSymlink":false},
        {"name":"photos","isFile":false,"isDirectory":true,"isSymlink":false}])"));
    // stat follows the link to notes.txt, hence a file of 5 bytes and no link. lstat on the same
    // path stops at the link.
    json status = call("stat", {{"path", doc("/clinic/link")}}).value;
    EXPECT_EQ(status["isFile"], true);
    EXPECT_EQ(status["isSymlink"], false);
    EXPECT_EQ(status["size"], 5);
    // Shows that the unit is milliseconds: 1.6 million million of them is the year 2020, while the
    // same time in seconds would be about a thousandth of that and fail.
    EXPECT_GT(status["mtime"].get<std::int64_t>(), 1'600'000'000'000);
    EXPECT_EQ(call("lstat", {{"path", doc("/clinic/link")}}).value["isSymlink"], true);
    EXPECT_NE(call("stat", {{"path", doc("/clinic/none")}}).error().find("No such file"), std::string::npos);

    // Truncate, rename, copy, remove.
    EXPECT_EQ(call("truncate", {{"path", doc("/clinic/notes.txt")}, {"len", 2}}).ok, true);
    // The two characters left are the mark by which the same content is recognised after the
    // rename and the copy.
    EXPECT_EQ(read_all(documents / "clinic" / "notes.txt"), "12");
    EXPECT_EQ(call("rename", {{"from", doc("/clinic/notes.txt")}, {"to", doc("/clinic/photos/n.txt")}}).ok, true);
    EXPECT_FALSE(stdfs::exists(documents / "clinic" / "notes.txt"));
    EXPECT_EQ(call("copy_file", {{"from", doc("/clinic/photos/n.txt")}, {"to", doc("/copy.txt")}}).ok, true);
    EXPECT_EQ(read_all(documents / "copy.txt"), "12");
    // clinic still holds photos and the link, so a plain remove has to fail and delete nothing.
    // Only the recursive one takes it all.
    EXPECT_NE(call("remove", {{"path", doc("/clinic")}}).error().find("not empty"), std::string::npos);
    EXPECT_EQ(call("remove", {{"path", doc("/clinic")}, {"options", {{"recursive", true}}}}).ok, true);
    EXPECT_FALSE(stdfs::exists(documents / "clinic"));
    EXPECT_EQ(call("remove", {{"path", doc("/copy.txt")}}).ok, true);
    // Removing what is already gone is an error, not a quiet success.
    EXPECT_NE(call("remove", {{"path", doc("/copy.txt")}}).error().find("No such file"), std::string::npos);

    // Arguments the service cannot use.
    EXPECT_NE(call("exists", json::object()).error().find("missing argument \"path\""), std::string::npos);
    // Each kind of unusable argument has its own text: absent, of the wrong type, not decodable,
    // or arguments that are no object at all.
    EXPECT_NE(call("exists", {{"path", 5}}).error().find("a path text is required"), std::string::npos);
    EXPECT_NE(call("write_file", {{"path", doc("/b.bin")}, {"data", "***"}}).error().find("not valid base64"),
              std::string::npos);
    EXPECT_NE(call("exists", json::array()).error().find("must be a JSON object"), std::string::npos);
}

TEST_P(FileAccessTest, WholeFilesAsTextAndBytes) {
    // Thai letters with both kinds of line end. The text must come back byte for byte, with no
    // "\r\n" turned into "\n".
    const std::string thai = "สุนัข: ข้าวตัง\r\nแมว\n";
    EXPECT_EQ(call("write_text_file", {{"path", doc("/notes.txt")}, {"data", thai}}).ok, true);
    EXPECT_EQ(call("read_text_file", {{"path", doc("/notes.txt")}}).value, thai);
    EXPECT_EQ(
        call("write_text_file", {{"path", doc("/notes.txt")}, {"data", "more"}, {"options", {{"append", true}}}}).ok,
        true);
    EXPECT_EQ(read_all(documents / "notes.txt"), thai + "more");

    // The length is given because the first byte is zero and a plain literal would end there. Four
    // bytes and the six of " photo" make 10.
    const std::string bytes("\x00\x01\xfe\xff photo", 10);
    EXPECT_EQ(call("write_file", {{"path", doc("/photo.jpg")}, {"data", base64(bytes)}}).ok, true);
    EXPECT_EQ(read_all(documents / "photo.jpg"), bytes);
    EXPECT_EQ(call("read_file", {{"path", doc("/photo.jpg")}}).value, base64(bytes));
    // Empty data is a valid file of no bytes, not a missing argument, and it reads back as an
    // empty text.
    EXPECT_EQ(call("write_file", {{"path", doc("/empty.bin")}, {"data", ""}}).ok, true);
    EXPECT_EQ(call("read_file", {{"path", doc("/empty.bin")}}).value, "");

    // Creation options.
    EXPECT_NE(call("write_text_file", {{"path", doc("/notes.txt")}, {"data", "x"}, {"options", {{"createNew", true}}}})
                  .error()
                  .find("File exists"),
              std::string::npos);
    // With create off, the write may only replace a file that is there. The createNew case before
    // it is the opposite: it may only make one that is not.
    EXPECT_NE(call("write_text_file", {{"path", doc("/absent.txt")}, {"data", "x"}, {"options", {{"create", false}}}})
                  .error()
                  .find("No such file"),
              std::string::npos);
    // The folder itself is in scope, so this gets the system's error for a folder and not a
    // refusal.
    EXPECT_NE(call("write_text_file", {{"path", doc()}, {"data", "x"}}).error().find("Is a directory"),
              std::string::npos);
    EXPECT_NE(call("read_text_file", {{"path", doc("/missing.txt")}}).error().find("No such file"), std::string::npos);
    // Both the good and the refused writes above must have cleaned up after themselves.
    EXPECT_TRUE(hidden_names(documents).empty());
}

TEST_P(FileAccessTest, WholeFileWritesReplaceTheFileInOneStep) {
    const stdfs::path clinic = documents / "clinic";
    write_all(clinic / "records.json", "old records");
    // 0600 is narrower than the usual mode of a new file, so a replacement that took the default
    // mode would be noticed.
    stdfs::permissions(clinic / "records.json", stdfs::perms::owner_read | stdfs::perms::owner_write);
    // Called on the spot, so the number is taken before the write. The old file still holds its
    // inode while the new one is written, so the two numbers cannot be the same by chance.
    const auto inode_before = [&] {
        struct stat info {};
        ::stat((clinic / "records.json").c_str(), &info);
        return info.st_ino;
    }();

    EXPECT_EQ(call("write_text_file", {{"path", doc("/clinic/records.json")}, {"data", "new records"}}).ok, true);
    EXPECT_EQ(read_all(clinic / "records.json"), "new records");
    struct stat after {};
    ::stat((clinic / "records.json").c_str(), &after);
    EXPECT_NE(after.st_ino, inode_before) << "a new file took the name";
    // The mask removes the bits for the file type and leaves only the permissions.
    EXPECT_EQ(after.st_mode & 07777, 0600u) << "the file keeps its permissions";
    EXPECT_TRUE(hidden_names(clinic).empty());

    // A write that fails half-way (the file-size limit stops it) leaves the
    // old content and no temporary file.
    const std::string big(256 * 1024, 'x');
    struct rlimit saved {};
    getrlimit(RLIMIT_FSIZE, &saved);
    // Going over the limit sends SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write call fails with "File too large" instead.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // 64 KiB against a text of 256 KiB: part of it fits, so the failure comes when a temporary
    // file is already partly filled. Only the soft limit is lowered, because a process may raise
    // that again up to the hard one.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    Answer failed = call("write_text_file", {{"path", doc("/clinic/records.json")}, {"data", big}});
    // The same failure for a name that does not exist yet, where the right result is no file at
    // all.
    Answer failed_new = call("write_file", {{"path", doc("/clinic/new.bin")}, {"data", base64(big)}});
    // The limit and the signal are put back before the checks, so that neither affects the test's
    // own output.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_NE(failed.error().find("File too large"), std::string::npos) << failed.value;
    EXPECT_NE(failed_new.error().find("File too large"), std::string::npos) << failed_new.value;
    EXPECT_EQ(read_all(clinic / "records.json"), "new records");
    // The target's name must not appear, not even with a part of the content.
    EXPECT_FALSE(stdfs::exists(clinic / "new.bin"));
    EXPECT_TRUE(hidden_names(clinic).empty());

    // Through a link that stays inside, the file it leads to is replaced and
    // the link stays a link.
    stdfs::create_symlink("clinic/records.json", documents / "latest");
    EXPECT_EQ(call("write_text_file", {{"path", doc("/latest")}, {"data", "via link"}}).ok, true);
    // Had the new file taken the name `latest`, the link would be gone and records.json would
    // still hold the old text.
    EXPECT_TRUE(stdfs::is_symlink(documents / "latest"));
    EXPECT_EQ(read_all(clinic / "records.json"), "via link");
}

TEST_P(FileAccessTest, OpenFilesAndLineReaders) {
    // One file goes through the handle commands in turn, and each step depends on the position
    // that the one before left.
    Answer opened =
        call("open", {{"path", doc("/log.txt")}, {"options", {{"read", true}, {"write", true}, {"create", true}}}});
    ASSERT_EQ(opened.ok, true) << opened.value;
    const json rid = opened.value;
    // The data travels as base64, but the count is of the bytes behind it: 11 for "hello world".
    // The position is then at the end, hence the seek to 6 before reading "world".
    EXPECT_EQ(call("write", {{"rid", rid}, {"data", base64("hello world")}}).value, 11);
    EXPECT_EQ(call("seek", {{"rid", rid}, {"offset", 6}, {"whence", 0}}).value, 6);
    EXPECT_EQ(call("read", {{"rid", rid}, {"len", 100}}).value, base64("world"));
    EXPECT_EQ(call("read", {{"rid", rid}, {"len", 100}}).value, "") << "the end of the file";
    // whence 2 counts from the end: 11 - 5 = 6.
    EXPECT_EQ(call("seek", {{"rid", rid}, {"offset", -5}, {"whence", 2}}).value, 6);
    EXPECT_EQ(call("ftruncate", {{"rid", rid}, {"len", 5}}).ok, true);
    EXPECT_EQ(call("fstat", {{"rid", rid}}).value["size"], 5);
    // The page's close goes through the resource table and not through this service. Afterwards
    // the id must be unknown, so a later read cannot reach a closed file.
    EXPECT_TRUE(resources->close(rid.get<std::uint32_t>()));
    EXPECT_NE(call("read", {{"rid", rid}, {"len", 1}}).error().find("no open file with id"), std::string::npos);
    EXPECT_EQ(read_all(documents / "log.txt"), "hello");

    Answer created = call("create", {{"path", doc("/new.txt")}});
    ASSERT_EQ(created.ok, true);
    EXPECT_EQ(call("write", {{"rid", created.value}, {"data", base64("x")}}).value, 1);
    // Without options a file is opened for reading and never made.
    EXPECT_NE(call("open", {{"path", doc("/missing.txt")}}).error().find("No such file"), std::string::npos);
    // Asked without the write option, truncate is refused before the file is touched. log.txt has
    // content at this point.
    EXPECT_NE(call("open", {{"path", doc("/log.txt")}, {"options", {{"truncate", true}}}})
                  .error()
                  .find("needs the option write"),
              std::string::npos);
    // Opening for reading gives a valid id. It is the write through it that fails, with the
    // system's own error.
    Answer read_only = call("open", {{"path", doc("/log.txt")}});
    EXPECT_NE(call("write", {{"rid", read_only.value}, {"data", base64("x")}}).error().find("Bad file descriptor"),
              std::string::npos);

    // Lines, in batches, without their line ends; the reader goes when done.
    std::string text = "first\r\nsecond\n\n";
    // Enough lines that one batch may not hold them all. Line i lands at index i + 3, after
    // "first", "second" and the empty line.
    for (int i = 0; i < 2500; ++i) text += "line " + std::to_string(i) + "\n";
    text += "last without end";
    write_all(documents / "lines.txt", text);
    Answer reader = call("read_text_file_lines", {{"path", doc("/lines.txt")}});
    ASSERT_EQ(reader.ok, true);
    std::vector<std::string> lines;
    // The bound of ten batches keeps a reader that never says "done" from hanging the test. It
    // would then fail at the count of lines.
    for (int batches = 0; batches < 10; ++batches) {
        Answer next = call("read_text_file_lines_next", {{"rid", reader.value}});
        ASSERT_EQ(next.ok, true) << next.value;
        for (const auto& line : next.value["lines"]) lines.push_back(line);
        if (next.value["done"] == true) break;
    }
    // 3 + 2500 + 1 = 2504: the three at the start, the numbered ones and the last, which counts
    // although no line end follows it.
    ASSERT_EQ(lines.size(), 2504u);
    EXPECT_EQ(lines[0], "first");
    EXPECT_EQ(lines[1], "second");
    // Two line ends in a row make an empty line, which is kept and not skipped.
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[2502], "line 2499");
    EXPECT_EQ(lines.back(), "last without end");
    // The reader closed itself with its last batch, so the page has nothing to close and its id is
    // no longer known.
    EXPECT_NE(call("read_text_file_lines_next", {{"rid", reader.value}}).error().find("no line reader"),
              std::string::npos);

    write_all(documents / "empty.txt", "");
    Answer empty = call("read_text_file_lines", {{"path", doc("/empty.txt")}});
    // An empty file has no lines at all, not one empty line, and is done at the first call.
    EXPECT_EQ(call("read_text_file_lines_next", {{"rid", empty.value}}).value,
              json::parse(R"({"lines":[],"done":true})"));
}

TEST_P(FileAccessTest, WatchSendsChangesToThePage) {
    stdfs::create_directories(documents / "clinic" / "sub");
    // The watch has to be in place before the changes below, as earlier ones are not reported.
    Answer watching = call("watch", {{"paths", {doc("/clinic")}}, {"options", {{"recursive", true}}}});
    ASSERT_EQ(watching.ok, true) << watching.value;

    // Waits until an event for this watcher names the path, and gives its payload, or null after
    // 20 seconds. It looks through all events since the start, so one that came early is found as
    // well.
    auto saw = [&](const std::string& path) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            // Watch events are delivered through the main context, so without these turns none
            // would arrive. FALSE keeps a turn from blocking, or the deadline could pass
            // unnoticed.
            g_main_context_iteration(nullptr, FALSE);
            for (const auto& [name, payload] : app->events())
                if (name == "fs-watch" && payload["rid"] == watching.value &&
                    std::ranges::find(payload["paths"], json(path)) != payload["paths"].end())
                    return payload;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return json();
    };
    EXPECT_EQ(call("write_text_file", {{"path", doc("/clinic/a.txt")}, {"data", "x"}}).ok, true);
    json written = saw(doc("/clinic/a.txt"));
    EXPECT_EQ(written["type"], "modify") << "a whole-file write shows as a change of its target";
    // Checks every event so far, not only the one found, for the name of the temporary file that a
    // whole-file write uses.
    for (const auto& [name, payload] : app->events())
        EXPECT_EQ(payload.dump().find(".qel-write-"), std::string::npos) << "the temporary file stays unseen";
    // Written directly to disk, so the event can only come from watching the folder and not from
    // the service's own knowledge of a write.
    write_all(documents / "clinic" / "sub" / "deeper.txt", "y");
    EXPECT_TRUE(saw(doc("/clinic/sub/deeper.txt")).is_object()) << "a recursive watch sees folders below";

    EXPECT_EQ(call("unwatch", {{"rid", watching.value}}).ok, true);
    // The first call closed the watcher, so the second finds no such id and says so.
    EXPECT_NE(call("unwatch", {{"rid", watching.value}}).error().find("no watcher"), std::string::npos);
    EXPECT_NE(call("watch", {{"paths", {doc("/missing")}}}).error().find("No such file"), std::string::npos);
    // The test's whole tree lies below /tmp, so this asks to watch a folder above Documents. It
    // exists and is readable, and is still refused.
    EXPECT_NE(call("watch", {{"paths", {"/tmp"}}}).error().find("not allowed"), std::string::npos);
}

}  // namespace
}  // namespace qel

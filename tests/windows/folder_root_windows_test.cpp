// Files below a Documents folder on Windows, under wine: every path opened
// name by name relative to the folder's handle, ".." and links refused, the
// whole-file write by a temporary file and a rename, and Win32 errors given
// as the errno values the Linux side gives.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/folder_root.h"

namespace qel::platform {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty Documents folder opened as root_, with secret.txt beside it as the
// target for paths that try to lead out.
class FolderRootWindows : public testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH + 1] = {};
        ::GetTempPathW(MAX_PATH + 1, temp);
        // Tests in one process share this name, so whatever an earlier one left is removed before
        // the folders are made.
        base_ = fs::path(temp) / ("qel-folder-root-" + std::to_string(::GetCurrentProcessId()));
        fs::remove_all(base_);
        fs::create_directories(base_ / "Documents");
        std::ofstream(base_ / "secret.txt") << "outside";
        auto root = FolderRoot::open((base_ / "Documents").string(), Resolution::kernel_first);
        ASSERT_TRUE(root.has_value()) << root.error();
        root_.emplace(std::move(*root));
    }
    void TearDown() override {
        // Windows can refuse to delete a folder while a handle to it is open, so the root is
        // closed first.
        root_.reset();
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }

    // Puts a failure into the returned text, such as "<error 2>" for ENOENT, so that a comparison
    // with the expected content fails and shows the reason.
    std::string read(std::string_view below) {
        auto file = root_->open_file(below, FileOpening{.read = true});
        if (!file) return "<error " + std::to_string(file.error()) + ">";
        std::string text;
        auto done = read_to_end(*file, [&](std::string_view chunk) {
            text += chunk;
            return 0;
        });
        return done ? text : "<read error>";
    }

    fs::path base_;
    std::optional<FolderRoot> root_;
};

// The error of a result, 0 when it succeeded.
template <class Result>
int error_of(const Result& result) {
    return result ? 0 : result.error();
}

// Turns the result into the number a fill function returns: 0 for success, else the errno value
// that write_whole_file passes on.
int write_text(OpenFile& file, std::string_view text) {
    auto written = file.write_all(text);
    return written ? 0 : written.error();
}

TEST_F(FolderRootWindows, WholeFileWriteReadBackAndReplaced) {
    // Neither level exists yet, so this call has to create "backups" as well as "2026".
    ASSERT_TRUE(root_->make_folder("backups/2026", 0755, true).has_value());
    auto written = root_->write_whole_file("backups/2026/day.json", [](OpenFile& f) { return write_text(f, "first"); },
                                           WholeFileOptions{});
    ASSERT_TRUE(written.has_value()) << written.error();
    EXPECT_EQ(read("backups/2026/day.json"), "first");
    // The default options allow an existing file, whose content is replaced as a whole.
    ASSERT_TRUE(root_->write_whole_file("backups/2026/day.json", [](OpenFile& f) { return write_text(f, "second"); },
                                        WholeFileOptions{})
                    .has_value());
    EXPECT_EQ(read("backups/2026/day.json"), "second");
    // Nothing of the temporary file is left beside it.
    auto entries = root_->list("backups/2026");
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0].name, "day.json");
    EXPECT_EQ((*entries)[0].kind, FileKind::file);
    // A write that must create the file finds it there.
    auto again = root_->write_whole_file("backups/2026/day.json", [](OpenFile& f) { return write_text(f, "x"); },
                                         WholeFileOptions{.create_new = true});
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), EEXIST);
}

TEST_F(FolderRootWindows, FailedFillLeavesTheOldFileAndNoTemporary) {
    ASSERT_TRUE(root_->write_whole_file("a.txt", [](OpenFile& f) { return write_text(f, "kept"); }, {}).has_value());
    // The bytes are written successfully and only then is ENOSPC returned, so the write is given
    // up with content already in place. EIO would mean that the write itself failed, and the check
    // of the error below tells the two apart.
    auto failed = root_->write_whole_file("a.txt", [](OpenFile& f) { return write_text(f, "half") == 0 ? ENOSPC : EIO; }, {});
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), ENOSPC);
    EXPECT_EQ(read("a.txt"), "kept");
    // The empty path lists the root folder itself; a leftover temporary file would make the count
    // 2.
    EXPECT_EQ(root_->list("")->size(), 1u);
}

TEST_F(FolderRootWindows, OpenFileStatusSeekTruncateAppend) {
    auto file = root_->open_file("notes.txt", FileOpening{.read = true, .write = true, .create = true});
    ASSERT_TRUE(file.has_value()) << file.error();
    ASSERT_TRUE(file->write_all("hello world").has_value());
    // Of the 11 bytes, position 6 is the "w", leaving 5 to read although the buffer holds 16.
    // value_or(0) turns an error into a mismatch.
    EXPECT_EQ(file->seek(6, SeekFrom::start).value_or(0), 6u);
    char buffer[16] = {};
    EXPECT_EQ(file->read(buffer).value_or(0), 5u);
    EXPECT_EQ(std::string(buffer, 5), "world");
    // Cuts "hello world" to "hello", which the status and the append below build on.
    ASSERT_TRUE(file->truncate(5).has_value());
    auto status = file->status();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->kind, FileKind::file);
    EXPECT_EQ(status->size, 5u);
    // Tells milliseconds from seconds: a present-day Unix time in seconds is far below this bound.
    EXPECT_GT(status->modified_ms, 1'600'000'000'000);
    { OpenFile closing = std::move(*file); }
    // The block above has closed the first handle by now. With append alone and no seek, the "!"
    // must land after the 5 bytes left.
    auto appending = root_->open_file("notes.txt", FileOpening{.append = true});
    ASSERT_TRUE(appending.has_value()) << appending.error();
    ASSERT_TRUE(appending->write_all("!").has_value());
    { OpenFile closing = std::move(*appending); }
    EXPECT_EQ(read("notes.txt"), "hello!");
}

TEST_F(FolderRootWindows, RenameAndRemove) {
    ASSERT_TRUE(root_->make_folder("in/deep", 0755, true).has_value());
    ASSERT_TRUE(root_->write_whole_file("in/deep/f.txt", [](OpenFile& f) { return write_text(f, "f"); }, {}).has_value());
    // The target folder is an argument of its own; here the same root serves as both source and
    // target.
    ASSERT_TRUE(root_->rename("in/deep/f.txt", *root_, "moved.txt").has_value());
    EXPECT_EQ(read("moved.txt"), "f");
    // "in" still holds the folder "deep", so removal without the recursive flag must fail and
    // leave it; the same call with true takes the whole tree.
    auto not_empty = root_->remove("in", false);
    ASSERT_FALSE(not_empty.has_value());
    EXPECT_EQ(not_empty.error(), ENOTEMPTY);
    ASSERT_TRUE(root_->remove("in", true).has_value());
    EXPECT_FALSE(fs::exists(base_ / "Documents" / "in"));
    ASSERT_TRUE(root_->remove("moved.txt", false).has_value());
    EXPECT_TRUE(root_->list("")->empty());
}

TEST_F(FolderRootWindows, PathsThatLeadOutOrAreNoNamesAreRefused) {
    struct Case {
        std::string_view below;
        int error;
    };
    // Climbing above the root gives EXDEV, even by way of a folder "a" that does not exist. A
    // backslash or colon gives EINVAL, because Windows would read it as a separator, a drive or a
    // named stream of a file. A name that is merely absent, last or midway, gives ENOENT.
    const Case cases[] = {
        {"../secret.txt", EXDEV},
        {"a/../../secret.txt", EXDEV},
        {"..\\secret.txt", EINVAL},
        {"C:secret.txt", EINVAL},
        {"notes.txt:hidden", EINVAL},
        {"missing.txt", ENOENT},
        {"missing/file.txt", ENOENT},
    };
    for (const Case& c : cases) {
        // secret.txt does exist beside Documents, so the first cases show a refusal and not just a
        // missing file.
        auto file = root_->open_file(c.below, FileOpening{.read = true});
        ASSERT_FALSE(file.has_value()) << c.below;
        EXPECT_EQ(file.error(), c.error) << c.below;
    }
}

// A link below the folder that leads out of it. Wine's CreateSymbolicLinkW
// makes nothing, so the link is the Unix symbolic link that the harness
// (QEL_WINE_LINK_FOLDER, see with_wine_link.sh) put in a folder for it;
// on Windows a directory symbolic link is made here.
TEST_F(FolderRootWindows, LinkInsideIsNeverFollowed) {
    const fs::path documents = base_ / "Documents";
    std::optional<FolderRoot> prepared;
    if (const char* linked = std::getenv("QEL_WINE_LINK_FOLDER")) {
        // Wine shows the Unix root as drive Z:, so "/tmp/x" becomes "Z:\tmp\x".
        std::string path = std::string("Z:") + linked;
        std::ranges::replace(path, '/', '\\');
        auto root = FolderRoot::open(path, Resolution::kernel_first);
        ASSERT_TRUE(root.has_value()) << root.error();
        prepared.emplace(std::move(*root));
    } else if (!::CreateSymbolicLinkW((documents / "out").c_str(), base_.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) ||
               !fs::exists(documents / "out")) {
        GTEST_SKIP() << "no symbolic links here";
    }
    // Both ways of getting a link end here, so the same checks run on either folder.
    const FolderRoot& root = prepared ? *prepared : *root_;
    // The link leads to a folder holding "secret.txt".
    auto through = root.open_file("out/secret.txt", FileOpening{.read = true});
    ASSERT_FALSE(through.has_value());
    EXPECT_EQ(through.error(), ELOOP);
    // Here the link is the last name of the path, where above it stood in the middle; both are
    // refused.
    EXPECT_EQ(error_of(root.list("out")), ELOOP);
    // With false the call describes the link itself, which is allowed; with true it would have to
    // follow the link and is refused.
    auto itself = root.status("out", false);
    ASSERT_TRUE(itself.has_value()) << itself.error();
    EXPECT_EQ(itself->kind, FileKind::link);
    EXPECT_EQ(error_of(root.status("out", true)), ELOOP);
    // A write must not pass through the link either, or it would replace the file outside.
    auto written = root.write_whole_file("out/secret.txt", [](OpenFile& f) { return write_text(f, "x"); }, {});
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), ELOOP);
    EXPECT_EQ(error_of(root.make_folder("out/new", 0755, true)), ELOOP);
    // Still a single entry: the refused write and folder creation left nothing beside the link.
    auto listed = root.list("");
    ASSERT_TRUE(listed.has_value());
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0].kind, FileKind::link);
}

TEST_F(FolderRootWindows, FolderItselfAndItsRealPath) {
    // The empty path stands for the root folder itself, here and in status().
    EXPECT_TRUE(root_->reach("").has_value());
    auto status = root_->status("", true);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->kind, FileKind::folder);
    // The path ends without a backslash, which the joined path expected below relies on.
    EXPECT_TRUE(root_->real_path().ends_with("\\Documents")) << root_->real_path();
    // report.pdf was never created: the call gives the full path at which a file of that name
    // would lie.
    auto place = root_->place_for_file("report.pdf");
    ASSERT_TRUE(place.has_value());
    EXPECT_EQ(*place, root_->real_path() + "\\report.pdf");
    // Takes a full path and is not bound to root_, so it may open secret.txt outside Documents.
    auto opened = open_for_reading_unfollowed((base_ / "secret.txt").string());
    ASSERT_TRUE(opened.has_value()) << opened.error();
}

}  // namespace
}  // namespace qel::platform

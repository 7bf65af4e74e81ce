// The program's own path, from a copy of a tiny program placed in folders
// whose names are hard to carry.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/process_runner.h"
#include "platform/program_path.h"
#include "support/utf8_text.h"
#include "tests/support/temp_folder.h"

namespace qel::platform {
namespace {

using qel::testing::TempFolder;
namespace fs = std::filesystem;

TEST(ProgramPath, GivesTheRunningProgramsOwnPathWhole) {
    TempFolder folder("qel-program-path");
    struct Case {
        const char* what;
        fs::path relative_folder;
    };
    const Case cases[] = {
        {"Thai letters, an apostrophe and a blank", "คลินิก's PC"},
        {"longer than 260 characters", fs::path(std::string(90, 'a')) / std::string(90, 'b') / std::string(90, 'c')},
        {"a byte that is not UTF-8", fs::path("clinic-\xff-pc")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path place = folder.path() / c.relative_folder;
        // The last case's name is a lone 0xFF byte between ASCII parts, which only a file system
        // that takes arbitrary bytes in names will create.
        fs::create_directories(place);
        const fs::path program = place / "print-program-path";
        fs::copy_file(QEL_PRINT_PROGRAM_PATH, program);
        // The copy is run as a program below, so its owner needs the execute right whatever the
        // source file's mode was.
        fs::permissions(program, fs::perms::owner_all);

        const auto ran = run_process(program.string(), {});
        ASSERT_TRUE(ran.has_value()) << ran.error().text;
        EXPECT_EQ(ran->code, 0) << ran->standard_error;
        EXPECT_EQ(ran->standard_output, repair_utf8(program.string()));
    }
    // Guards the test data: three names of 90 letters and two separators make 272 characters,
    // before the temporary folder is counted.
    EXPECT_GT((folder.path() / cases[1].relative_folder).string().size(), 260u);
    // Guards the last case: the bad byte turns into U+FFFD, and the name starts one separator
    // after the folder's own path.
    EXPECT_EQ(repair_utf8((folder.path() / cases[2].relative_folder).string()).find("clinic-\uFFFD-pc"),
              folder.path().string().size() + 1);
}

TEST(ProgramPath, IsThisTestProgram) {
    // On Linux this link leads to the running executable, and canonical() resolves it.
    EXPECT_EQ(program_path_text(), fs::canonical("/proc/self/exe").string());
}

}  // namespace
}  // namespace qel::platform

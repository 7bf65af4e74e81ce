// The program's own path from GetModuleFileNameW, as UTF-8.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/program_path.h"

namespace qel::platform {
namespace {

TEST(ProgramPathWindows, NamesThisTestProgram) {
    const std::string path = program_path_text();
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(path.ends_with("qel_windows_platform_tests.exe")) << path;
    // A full path with a drive (wine maps the Linux root to Z:).
    ASSERT_GE(path.size(), 3u);
    EXPECT_EQ(path.substr(1, 2), ":\\") << path;
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::u8path(path))) << path;
}

}  // namespace
}  // namespace qel::platform

// The one reading of a path text as names, and the absolute-path rule that
// the file service and silent printing build on it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/absolute_path.h"
#include "support/path_names.h"

namespace qel {
namespace {

// Holds path_names and normalise_absolute to one reading of a path: "/" separates, and empty names
// between slashes vanish. path_names keeps "." and ".." as ordinary names; normalise_absolute
// resolves them and refuses whatever is not absolute. The helper here copies the views into
// strings, so that a result can be compared with a table row.
std::vector<std::string> names(std::string_view path) {
    std::vector<std::string> out;
    for (std::string_view name : path_names(path)) out.emplace_back(name);
    return out;
}

TEST(PathNamesTest, NamesTable) {
    struct Case {
        std::string path;
        std::vector<std::string> names;
    };
    // A leading slash leaves no trace: "/a/b" and "a/b" both give a, b. A caller that needs an
    // absolute path has to test for that separately.
    const Case cases[] = {
        {"", {}},
        {"/", {}},
        {"//", {}},
        {".", {"."}},
        {"..", {".."}},
        {"./", {"."}},
        {"a", {"a"}},
        {"a/b", {"a", "b"}},
        {"/a/b", {"a", "b"}},
        {"a/./b", {"a", ".", "b"}},
        {"a//b", {"a", "b"}},
        {"a///b", {"a", "b"}},
        {"a/", {"a"}},
        {"/a/b/", {"a", "b"}},
        {"a/../b", {"a", "..", "b"}},
        {"./a", {".", "a"}},
        {"../..", {"..", ".."}},
        {"...", {"..."}},
        {".a/b.", {".a", "b."}},
        // Only "/" separates: a backslash, a drive colon, a space or a NUL is
        // part of a name, for the caller to refuse.
        {"a\\b", {"a\\b"}},
        {"..\\x", {"..\\x"}},
        {"C:/x", {"C:", "x"}},
        {" /a", {" ", "a"}},
        {std::string("a\0b/c", 5), {std::string("a\0b", 3), "c"}},
        {"คลินิก/./สัตว์/", {"คลินิก", ".", "สัตว์"}},
    };
    for (const Case& c : cases) EXPECT_EQ(names(c.path), c.names) << '"' << c.path << '"';
}

TEST(PathNamesTest, NamesPointIntoThePath) {
    // The result holds views into this string, so the path has to outlive them.
    const std::string path = "/a//bc/";
    const std::vector<std::string_view> got = path_names(path);
    ASSERT_EQ(got.size(), 2u);
    // In "/a//bc/" the name a starts at offset 1 and bc at offset 4, after the double slash.
    EXPECT_EQ(got[0].data(), path.data() + 1);
    EXPECT_EQ(got[1].data(), path.data() + 4);
}

TEST(PathNamesTest, NormaliseAbsoluteTable) {
    struct Case {
        std::string path;
        const char* normalised;  // nullptr: refused
    };
    // A ".." at the root stays at the root: in "/a/../../b" the first one removes a, the second
    // finds nothing to remove, and b gives "/b". Three dots are an ordinary name, and backslashes
    // do not separate, so both pass unchanged. A NUL byte refuses the whole path.
    const Case cases[] = {
        {"/", "/"},
        {"//", "/"},
        {"/.", "/"},
        {"/..", "/"},
        {"/../..", "/"},
        {"/a/./b", "/a/b"},
        {"/a//b", "/a/b"},
        {"/a/b/", "/a/b"},
        {"/a/b/..", "/a"},
        {"/a/../../b", "/b"},
        {"/a/.../b", "/a/.../b"},
        {"/a\\..\\b", "/a\\..\\b"},
        {"", nullptr},
        {".", nullptr},
        {"..", nullptr},
        {"a/b", nullptr},
        {"./a", nullptr},
        {"C:/a", nullptr},
        {"\\a", nullptr},
        {std::string("/a\0b", 4), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE('"' + c.path + '"');
        auto got = normalise_absolute(c.path);
        if (!c.normalised) {
            // The message is evaluated only when the expectation fails, which is when got holds a
            // value to dereference.
            EXPECT_FALSE(got.has_value()) << *got;
        } else {
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(*got, c.normalised);
        }
    }
}

}  // namespace
}  // namespace qel

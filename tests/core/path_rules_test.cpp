// The rules behind the shell core's path commands and its record of event
// listeners, without a display.

#include <gtest/gtest.h>

#include "shell/core/event_listeners.h"
#include "shell/core/path_rules.h"

namespace qel {
namespace {

using namespace path_rules;

// Each pair is an input and the one spelling normalize must give it. A name followed by ".."
// cancels out, "." and doubled or trailing slashes drop away, and a path left with nothing becomes
// ".".
TEST(PathRules, NormalizeFoldsDotsAndSeparators) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "."},
        {"/", "/"},
        {"/a/b/../c/./d/", "/a/c/d"},
        {"a//b", "a/b"},
        {"//a//", "/a"},
        {"./", "."},
        {"a/..", "."},
        {"a/../..", ".."},
        {"../a/..", ".."},
        {"../../a", "../../a"},
        {"/../a", "/a"},
        {"/a/../../..", "/"},
        {"คลินิก/./สัตว์/", "คลินิก/สัตว์"},
        {"a/.../b", "a/.../b"},
    };
    // What ".." does with nothing left to cancel depends on the root. In "a/../.." the first ".."
    // removes "a" and the second stays, giving "..", while "/a/../../.." stops at "/". Three dots
    // are an ordinary name.
    for (const auto& [in, out] : cases) EXPECT_EQ(normalize(in), out) << in;
}

// join glues the parts together and normalizes the result, so it can stay relative. resolve also
// takes a working folder and gives an absolute path.
TEST(PathRules, JoinAndResolve) {
    EXPECT_EQ(join({"a", "b/c", "../d"}), "a/b/d");
    EXPECT_EQ(join({"/a", "/b"}), "/a/b") << "a later absolute part does not restart the path";
    EXPECT_EQ(join({"a", "", "b"}), "a/b");
    EXPECT_EQ(join({"", ""}), ".");
    EXPECT_EQ(join({}), ".");

    EXPECT_EQ(resolve({"a", "b"}, "/w"), "/w/a/b");
    // The last absolute part wins: "/y" discards "/w", "/x" and "a", and only "b" after it is
    // added.
    EXPECT_EQ(resolve({"/x", "a", "/y", "b"}, "/w"), "/y/b");
    EXPECT_EQ(resolve({"a", "/y/.."}, "/w"), "/");
    EXPECT_EQ(resolve({}, "/w/"), "/w");
    // The first ".." removes "w" and the other two have no effect at the root.
    EXPECT_EQ(resolve({"..", "..", ".."}, "/w"), "/");
    EXPECT_EQ(resolve({"", "a"}, "/w"), "/w/a");
}

TEST(PathRules, PartsOfAPath) {
    struct Case {
        const char* path;
        const char* base;
        const char* dir;
        const char* ext;
    };
    // These functions read the path as written, without normalizing it: "a/." has the base name
    // ".". Trailing slashes are ignored, and an extension starts at the last dot of the base name
    // unless that dot is its first character, so ".bashrc" has none but "a." has ".".
    const Case cases[] = {
        {"/a/b.txt", "b.txt", "/a", ".txt"},
        {"/a/b/", "b", "/a", ""},
        {"/a", "a", "/", ""},
        {"a", "a", ".", ""},
        {"a/b", "b", "a", ""},
        {"/", "", "/", ""},
        {"", "", ".", ""},
        {"//a", "a", "/", ""},
        {"x.tar.gz", "x.tar.gz", ".", ".gz"},
        {".bashrc", ".bashrc", ".", ""},
        {"a.", "a.", ".", "."},
        {"a/.", ".", "a", ""},
        {"/x.d/file", "file", "/x.d", ""},
        {"ภาพ/แมว.jpeg", "แมว.jpeg", "ภาพ", ".jpeg"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(basename(c.path), c.base) << c.path;
        EXPECT_EQ(dirname(c.path), c.dir) << c.path;
        EXPECT_EQ(extname(c.path), c.ext) << c.path;
    }
    EXPECT_EQ(basename("/a/b.txt", ".txt"), "b");
    EXPECT_EQ(basename("/a/b.txt", ".png"), "b.txt");
    EXPECT_EQ(basename("/a/.txt", ".txt"), ".txt") << "the whole name is never removed";
    EXPECT_EQ(basename("/a/b.txt", ""), "b.txt");

    EXPECT_TRUE(is_absolute("/a"));
    EXPECT_FALSE(is_absolute("a/b"));
    EXPECT_FALSE(is_absolute(""));
}

TEST(PathRules, WithinComparesWholeParts) {
    const struct {
        const char* path;
        const char* folder;
        bool within;
    } cases[] = {
        {"/home/u/Documents", "/home/u/Documents", true},
        {"/home/u/Documents/a/b", "/home/u/Documents", true},
        {"/home/u/Documents/", "/home/u/Documents", true},
        {"/home/u/Documents/x", "/home/u/Documents/", true},
        {"/home/u/Documents", "/home/u/Documents/", true},
        {"/home/u/Documents-old/a", "/home/u/Documents", false},
        {"/home/u/Document", "/home/u/Documents", false},
        {"/home/u", "/home/u/Documents", false},
        {"/", "/home", false},
        {"/anything", "/", true},
    };
    for (const auto& c : cases) EXPECT_EQ(is_within(c.path, c.folder), c.within) << c.path << " in " << c.folder;
}

TEST(EventListenersRecord, ListenersByWindowAndEvent) {
    EventListeners listeners;
    const auto a = listeners.add("main", "ping");
    const auto b = listeners.add("main", "ping");
    const auto c = listeners.add("other", "ping");
    listeners.add("other", "pong");
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    // "main" has two listeners for this event but is named once, so a caller going through the
    // list reaches each window a single time.
    EXPECT_EQ(listeners.windows_listening("ping"), (std::vector<std::string>{"main", "other"}));
    EXPECT_TRUE(listeners.listens("main", "ping"));
    EXPECT_FALSE(listeners.listens("main", "pong"));

    // remove needs window, event and id to match the same listener; otherwise it returns false and
    // leaves the record as it was.
    EXPECT_FALSE(listeners.remove("main", "ping", c)) << "another window's listener";
    EXPECT_FALSE(listeners.remove("main", "pong", a)) << "another event's listener";
    EXPECT_TRUE(listeners.remove("main", "ping", a));
    EXPECT_FALSE(listeners.remove("main", "ping", a)) << "already removed";
    EXPECT_TRUE(listeners.listens("main", "ping")) << "b still listens";
    EXPECT_TRUE(listeners.remove("main", "ping", b));
    EXPECT_FALSE(listeners.listens("main", "ping"));

    // Forgetting a window drops its listeners for every event, here both "ping" and "pong".
    listeners.forget_window("other");
    EXPECT_TRUE(listeners.windows_listening("ping").empty());
    EXPECT_FALSE(listeners.listens("other", "pong"));
    // The record is empty by now, so an id worked out from the remaining listeners would start
    // over and fail here.
    EXPECT_GT(listeners.add("main", "ping"), c) << "ids are never reused";
}

}  // namespace
}  // namespace qel

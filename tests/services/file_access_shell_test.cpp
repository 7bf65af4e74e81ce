// The page's file access in the real shell: window.__QELVANE__.fs in a
// WebKitGTK web view, through the real command bridge and authority, on the
// Documents folder of a home made for the test.

#include <gtest/gtest.h>

#include <sodium.h>

#include <filesystem>
#include <fstream>

#include "global_scripts.h"
#include "platform/user_folders.h"
#include "shell/run_shell.h"
#include "shell/standard_services.h"
#include "web_view_driver.h"

namespace qel {
namespace {

namespace stdfs = std::filesystem;

// Set by main before the tests run, and read by the test to know where the page's files must land.
stdfs::path test_home;

// Reads the bytes as they are on disk, past the service. A file that cannot be opened gives an
// empty text.
std::string read_all(const stdfs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(FileAccessInShell, PageReadsAndWritesFilesBelowDocuments) {
    // sodium_init returns 1 when the library is already set up and -1 on failure, so zero or more
    // is success.
    ASSERT_GE(sodium_init(), 0);
    const stdfs::path documents = test_home / "Documents";
    // This must stop the test: if the folder were another one, the page script below would write
    // into it.
    ASSERT_EQ(platform::documents_folder(), documents) << "the shell sees the test's home";

    // The service is registered before the builder is moved into the shell, as the builder is
    // given away there.
    ShellBuilder builder;
    builder.register_service(make_file_access_service());
    auto opened = testing::open_shell(std::move(builder), build_app_context(testing::single_page_assets()));
    ASSERT_TRUE(opened) << opened.error();
    // Takes over the raw pointer, so the shell lives until the test ends and is then deleted. The
    // view is used only within that time.
    std::unique_ptr<Shell> shell(opened->shell);

    // dump() turns the path into a quoted and escaped JavaScript string. Steps in the script
    // depend on order: the listing is taken before lines.txt and handle.bin exist, and the watch
    // starts before the write it must see. The race with a 30 second timer turns a lost event into
    // 'no event' instead of a hang. refusal() gives null when the call succeeds, so a success
    // cannot pass for a refusal.
    const std::string script = "const doc = " + nlohmann::json(documents.string()).dump() + R"(;
        const fs = window.__QELVANE__.fs;
        const folder = doc + '/Quelvane/backups';
        await fs.mkdir(folder, {recursive: true});
        await fs.writeTextFile(folder + '/note.txt', 'สวัสดี clinic');
        const text = await fs.readTextFile(folder + '/note.txt');
        await fs.writeFile(folder + '/photo.bin', new Uint8Array([0, 1, 128, 254, 255]));
        const bytes = Array.from(await fs.readFile(folder + '/photo.bin'));
        const listing = await fs.readDir(folder);
        const status = await fs.stat(folder + '/photo.bin');

        await fs.writeTextFile(folder + '/lines.txt', 'one\r\ntwo\nthree');
        const lines = [];
        for await (const line of await fs.readTextFileLines(folder + '/lines.txt')) lines.push(line);

        const file = await fs.create(folder + '/handle.bin');
        await file.write(new Uint8Array([7, 8, 9]));
        await file.seek(1, fs.SeekMode.Start);
        const buffer = new Uint8Array(8);
        const count = await file.read(buffer);
        const atEnd = await file.read(buffer);

        const refusal = async (work) => { try { await work(); return null; } catch (e) { return String(e); } };
        const outside = await refusal(() => fs.readTextFile('/etc/hostname'));
        const relative = await refusal(() => fs.writeTextFile('note.txt', 'x'));
        const sibling = await refusal(() => fs.exists(doc + '2/x'));

        let seen;
        const changed = new Promise((resolve) => { seen = resolve; });
        const target = folder + '/watched.txt';
        const stop = await fs.watch(folder, (e) => { if (e.paths.includes(target)) seen(e.type); });
        await fs.writeTextFile(target, 'x');
        const event = await Promise.race([changed, new Promise((r) => setTimeout(() => r('no event'), 30000))]);
        await stop();

        const descriptor = Object.getOwnPropertyDescriptor(window.__QELVANE__, 'fs');
        return {text, bytes, listing: listing.map((e) => e.name), size: status.size, lines, count,
                read: Array.from(buffer.subarray(0, count)), atEnd, outside, relative, sibling, event,
                readOnly: !descriptor.writable && !descriptor.configurable && Object.isFrozen(descriptor.value)};)";
    nlohmann::json got = testing::run_in_page(opened->view, script);
    // A script that threw has none of the fields below, so the test stops here and shows the
    // error.
    ASSERT_FALSE(got.contains("scriptError")) << got;
    EXPECT_EQ(got["text"], "สวัสดี clinic");
    // 0 and the values from 128 up are not plain text, so they would be damaged if the bytes
    // travelled as a string.
    EXPECT_EQ(got["bytes"], nlohmann::json::parse("[0, 1, 128, 254, 255]"));
    EXPECT_EQ(got["listing"], nlohmann::json::parse(R"(["note.txt", "photo.bin"])"));
    EXPECT_EQ(got["size"], 5);
    EXPECT_EQ(got["lines"], nlohmann::json::parse(R"(["one", "two", "three"])"));
    // The file holds 7, 8, 9 and the seek goes to offset 1, so a buffer of eight gets two bytes, 8
    // and 9. The next read stands at the end and gives null, not zero.
    EXPECT_EQ(got["count"], 2);
    EXPECT_EQ(got["read"], nlohmann::json::parse("[8, 9]"));
    EXPECT_EQ(got["atEnd"], nullptr);
    EXPECT_TRUE(got["outside"].get<std::string>().starts_with("path not allowed")) << got["outside"];
    EXPECT_TRUE(got["relative"].get<std::string>().starts_with("path must be absolute")) << got["relative"];
    // The path is the Documents folder's own text followed by "2/x", so a check by text prefix
    // would let it in.
    EXPECT_TRUE(got["sibling"].get<std::string>().starts_with("path not allowed")) << got["sibling"];
    EXPECT_EQ(got["event"], "modify") << "a whole-file write shows as a change of its target";
    // True only when the property can be neither assigned nor redefined and the object in it is
    // frozen, so page code cannot swap the functions.
    EXPECT_EQ(got["readOnly"], true);
    // The same text read from disk, which shows that the page's own read was not answered from
    // memory.
    EXPECT_EQ(read_all(documents / "Quelvane" / "backups" / "note.txt"), "สวัสดี clinic");

    // Without the interface object the script changes nothing and throws
    // nothing.
    const std::string alone =
        "const window = {}; " + std::string(global_script_texts()[1]) + " return Object.keys(window).length;";
    // The local `window` hides the page's real one, so the script finds no interface object. No
    // keys on it means that nothing was added, and a throw would give an object instead of 0.
    EXPECT_EQ(testing::run_in_page(opened->view, alone), 0);
}

}  // namespace
}  // namespace qel

int main(int argc, char** argv) {
    // The home and the XDG folders are the test's before GLib first reads
    // them; with no user-dirs file the Documents folder is $HOME/Documents.
    const qel::testing::PrivateHome home("qel-fs-shell-test");
    // The test builds its paths from this, so it is set before the run. `home` stays alive until
    // the run is over.
    qel::test_home = home.home();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

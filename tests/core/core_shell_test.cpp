// The shell core's page commands in a real WebKitGTK web view under the X
// display, called by the page through the real bridge and the command
// authority. HOME and the XDG folders point at a temporary folder whose
// desktop configuration names the Documents folder "Dokumente".

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <fstream>

#include "shell/run_shell.h"
#include "tests/shell/web_view_driver.h"

namespace qel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// Drives one real shell through its page: a test sends JavaScript to the web view and compares the
// JSON that comes back with fixed values or with what GTK, GDK and the file system report
// directly. main() makes the private home and publishes it through this pointer before the tests
// run. SetUpTestSuite() then opens a single shell whose view and window the tests share, so a
// change to the window or to the page's globals stays for the tests after it. call() turns a
// rejected promise into an {ok, value} pair, on which value_of() and error_of() assert the outcome
// they expect.
const testing::PrivateHome* private_home = nullptr;  // made in main()

// Dereferences private_home, which is null until main() has set it, so nothing that runs during
// static initialisation may call this or documents().
fs::path test_root() { return private_home->root(); }
// The folder name is repeated here and must stay equal to the one main() gives to PrivateHome.
fs::path documents() { return private_home->home() / "Dokumente"; }

// A PNG of the given pixels (RGBA, or RGB without an alpha channel).
std::vector<std::uint8_t> png(const std::vector<std::uint8_t>& pixels, int width, int height, bool alpha) {
    // Rows are packed without padding: the stride is width * channels, so a row of two RGBA pixels
    // takes 8 bytes and two RGB pixels take 6.
    const int channels = alpha ? 4 : 3;
    // The pixbuf borrows `pixels` instead of copying them, and no destroy function is passed, so
    // the vector has to outlive the pixbuf. It does, because the pixbuf is released before the
    // return.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, alpha, 8, width, height,
                                                 width * channels, nullptr, nullptr);
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    // GdkPixbuf allocates the buffer and the caller frees it with g_free. The last nullptr ends
    // the list of encoder options.
    EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", &error, nullptr));
    std::vector<std::uint8_t> out(buffer, buffer + size);
    g_free(buffer);
    g_object_unref(pixbuf);
    return out;
}

// Four pixels for a 2 x 2 image, with the alpha values 255, 128, 0 and 40. The third keeps its
// blue under alpha 0, so a round trip that premultiplies colours or clears transparent pixels
// would show.
const std::vector<std::uint8_t> kRgba = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 40};
// Two pixels for a 2 x 1 image without alpha; reading it back as RGBA puts 255 after the 3 and
// after the 6.
const std::vector<std::uint8_t> kRgb = {1, 2, 3, 4, 5, 6};

// Replaces a file that exists already, but makes no folders, so the parent must be there.
void write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The members are static because the shell is opened once for the suite, while googletest makes a
// new fixture object for each test.
class CoreShellTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // sodium_init() gives 0 the first time, 1 when the library was ready already and -1 on
        // failure, so both 0 and 1 are accepted.
        ASSERT_GE(sodium_init(), 0);
        auto opened = testing::open_shell(ShellBuilder(), build_app_context(testing::single_page_assets()));
        // ASSERT leaves the function here on failure, before `opened` is dereferenced.
        ASSERT_TRUE(opened) << opened.error();
        shell = opened->shell;
        view = opened->view;
        window = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
    }
    // If set-up ended before the shell was stored, the pointer is still null and the delete does
    // nothing.
    static void TearDownTestSuite() { delete shell; }

    // `body` is the body of an asynchronous function: it may use await, and it needs its own
    // return to give a value.
    static json page(const std::string& body) { return testing::run_in_page(view, body); }
    // {ok, value} of awaiting the expression; a rejection's value is its error.
    static json call(const std::string& expression) {
        // The parentheses make await apply to the whole expression, and a value that is no promise
        // comes through as it is. The try block catches a synchronous throw as well as a
        // rejection.
        return page("try { return {ok: true, value: await (" + expression +
                    ")}; } catch (e) { return {ok: false, value: e}; }");
    }
    static json value_of(const std::string& expression) {
        json result = call(expression);
        EXPECT_EQ(result["ok"], true) << expression << ": " << result.dump();
        // On a json that is not const, operator[] adds a missing key as null, so an answer without
        // a value reads as null here.
        return result["value"];
    }
    static std::string error_of(const std::string& expression) {
        json result = call(expression);
        EXPECT_EQ(result["ok"], false) << expression << ": " << result.dump();
        // An error that is not a text is returned as its JSON, so an unexpected kind of error
        // shows in the failed comparison instead of throwing. The number 5 would come back as "5".
        return result["value"].is_string() ? result["value"].get<std::string>() : result["value"].dump();
    }

    static Shell* shell;
    static WebKitWebView* view;
    static GtkWindow* window;
};

Shell* CoreShellTest::shell = nullptr;
WebKitWebView* CoreShellTest::view = nullptr;
GtkWindow* CoreShellTest::window = nullptr;

TEST_F(CoreShellTest, ApplicationInformation) {
    // The wanted values are JSON texts, so a string carries its own quotes inside the raw literal
    // while null and true stand bare. The listener case also calls the function it gets back,
    // which takes the listener off again.
    const std::pair<const char*, const char*> cases[] = {
        {"__QELVANE__.app.getName()", R"("Quelvane")"},
        {"__QELVANE__.app.getVersion()", R"("0.20.0")"},
        {"__QELVANE__.app.getIdentifier()", R"("com.qelnor.app")"},
        {"__QELVANE__.app.getBundleType()", "null"},
        {"__QELVANE__.app.supportsMultipleWindows()", "true"},
        {"__QELVANE__.app.addListener('backButton', () => {}).then(off => off())", "null"},
    };
    for (const auto& [expression, want] : cases) EXPECT_EQ(value_of(expression), json::parse(want)) << expression;
    EXPECT_EQ(error_of("__QELVANE__.app.addListener('', () => {})"),
              R"(plugin:app|register_listener: the argument "event" must be a non-empty text)");
}

TEST_F(CoreShellTest, WindowQueriesAnswerWhatGtkKnows) {
    int width = 0, height = 0;
    // The expected size is read from GTK before the queries, so the test does not depend on the
    // size the display gave the window.
    gtk_window_get_size(window, &width, &height);
    const json size = {{"width", width}, {"height", height}};  // scale factor 1 under Xvfb
    // A call without a label and one with 'main' must mean the same window. The title and the
    // maximised state are taken from GTK as well, while the other states are fixed expectations
    // for a newly shown window.
    const std::pair<std::string, json> cases[] = {
        {"title()", gtk_window_get_title(window)},
        {"title('main')", gtk_window_get_title(window)},
        {"scaleFactor()", 1},
        {"innerSize()", size},
        {"isResizable()", true},
        {"isMaximizable()", true},
        {"isMinimizable()", true},
        {"isClosable()", true},
        {"isDecorated()", true},
        {"isEnabled()", true},
        {"isVisible()", true},
        {"isFullscreen()", false},
        {"isMinimized()", false},
        {"isAlwaysOnTop()", false},
        {"isMaximized()", gtk_window_is_maximized(window) != FALSE},
        {"getAllWindows()", json::array({"main"})},
    };
    for (const auto& [query, want] : cases) EXPECT_EQ(value_of("__QELVANE__.window." + query), want) << query;

    // The outer size may include a frame around the content, so the content size is only a lower
    // bound for it.
    const json outer = value_of("__QELVANE__.window.outerSize()");
    EXPECT_GE(outer["width"].get<int>(), width);
    EXPECT_GE(outer["height"].get<int>(), height);
    // Where the window stands is up to the display, so only the shape of the answer is checked.
    // The theme, the focus and the pointer's position below are treated the same way.
    EXPECT_TRUE(value_of("__QELVANE__.window.innerPosition()").contains("x"));
    EXPECT_TRUE(value_of("__QELVANE__.window.outerPosition()").contains("y"));
    const json theme = value_of("__QELVANE__.window.theme()");
    EXPECT_TRUE(theme == "light" || theme == "dark") << theme;
    EXPECT_TRUE(value_of("__QELVANE__.window.isFocused()").is_boolean());
    const json cursor = value_of("__QELVANE__.window.cursorPosition()");
    EXPECT_TRUE(cursor["x"].is_number() && cursor["y"].is_number()) << cursor;

    // Labels are compared with their case: "Main" does not find the window "main".
    EXPECT_EQ(error_of("__QELVANE__.window.title('Main')"), R"(window "Main" not found)");
    EXPECT_EQ(error_of("__QELVANE__.window.activityName()"), "activity_name is not available on Linux");
    EXPECT_EQ(error_of("__QELVANE__.window.sceneIdentifier()"), "scene_identifier is not available on Linux");
}

TEST_F(CoreShellTest, MonitorsOfTheDisplay) {
    // The monitor belongs to the display, so it is not released here.
    GdkMonitor* first = gdk_display_get_monitor(gdk_display_get_default(), 0);
    GdkRectangle geometry{};
    gdk_monitor_get_geometry(first, &geometry);

    const json monitors = value_of("__QELVANE__.window.availableMonitors()");
    // A wrong count ends the test here, because the lines below read monitors[0].
    ASSERT_EQ(monitors.size(), static_cast<std::size_t>(gdk_display_get_n_monitors(gdk_display_get_default())));
    EXPECT_EQ(monitors[0]["size"], json({{"width", geometry.width}, {"height", geometry.height}}));
    EXPECT_EQ(monitors[0]["position"], json({{"x", geometry.x}, {"y", geometry.y}}));
    EXPECT_EQ(monitors[0]["scaleFactor"], 1);
    EXPECT_TRUE(monitors[0].contains("workArea"));
    // Holds as long as the window stands on the first monitor.
    EXPECT_EQ(value_of("__QELVANE__.window.currentMonitor()"), monitors[0]);

    // The point lies 5 pixels inside the monitor's corner: for a monitor at 0, 0 it is 5, 5.
    EXPECT_EQ(value_of("__QELVANE__.window.monitorFromPoint(" + std::to_string(geometry.x + 5) + ", " +
                       std::to_string(geometry.y + 5) + ")"),
              monitors[0]);
    // A point outside the monitors gives null, where GDK's own lookup by point would give the
    // nearest monitor.
    EXPECT_EQ(value_of("__QELVANE__.window.monitorFromPoint(-100000, -100000)"), nullptr);
    EXPECT_EQ(error_of("__QELVANE__.window.monitorFromPoint('a', 1)"),
              R"(plugin:window|monitor_from_point: the argument "x" must be a number)");
}

TEST_F(CoreShellTest, ToggleMaximiseFlipsTheWindowState) {
    // With no window manager on the test display a shown window's state
    // never changes; an unmapped window takes the state at once.
    gtk_widget_hide(GTK_WIDGET(window));
    // Two toggles, so the window ends in the state it started from.
    for (bool want : {true, false}) {
        EXPECT_EQ(value_of("__QELVANE__.window.toggleMaximize()"), nullptr);
        // The command's answer does not prove that GTK has the new state yet, so the main loop
        // runs until GTK reports it; only then is the page asked.
        EXPECT_TRUE(testing::pump_until([&] { return (gtk_window_is_maximized(window) != FALSE) == want; }, 5s))
            << "maximised should be " << want;
        EXPECT_EQ(value_of("__QELVANE__.window.isMaximized()"), want);
    }
    // The later tests use the same window, and WebViews compares the view's allocated size, so the
    // window is shown again and given time to be mapped.
    gtk_widget_show(GTK_WIDGET(window));
    testing::pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)) != FALSE; }, 5s);
}

TEST_F(CoreShellTest, WebViews) {
    EXPECT_EQ(value_of("__QELVANE__.webview.getAllWebviews()"), json::parse(R"([{"label":"main","windowLabel":"main"}])"));
    GtkWidget* widget = GTK_WIDGET(view);
    // Both sides are read from the live widget, so the check holds for whatever size the layout
    // gave it.
    EXPECT_EQ(value_of("__QELVANE__.webview.size()"),
              json({{"width", gtk_widget_get_allocated_width(widget)}, {"height", gtk_widget_get_allocated_height(widget)}}));
    EXPECT_EQ(value_of("__QELVANE__.webview.position('main')"), json({{"x", 0}, {"y", 0}}));
    // The suite's shell is built without developer tools, so the toggle has to be refused with a
    // reason.
    EXPECT_EQ(error_of("__QELVANE__.webview.toggleDevtools()"), "the developer tools are not enabled for this web view");
}

TEST_F(CoreShellTest, PathsAndBaseFolders) {
    const std::string home = private_home->home().string();
    // Dot segments are folded away: '/a/./b/../../..' goes to /a, /a/b, back to /a, then to /, and
    // the last step up stays at /. In the Document case "backups/.." cancels out although this
    // test creates no such folder. extname takes only the last suffix, and dirname ignores a
    // trailing slash.
    const std::pair<std::string, json> cases[] = {
        {"resolveDirectory('Document')", documents().string()},
        {"documentDir()", documents().string()},
        {"resolveDirectory('Document', 'backups/../exports/a.xlsx')", (documents() / "exports/a.xlsx").string()},
        {"homeDir()", home},
        {"downloadDir()", home + "/Downloads"},
        {"dataDir()", private_home->data_dir().string()},
        {"cacheDir()", private_home->cache_dir().string()},
        {"configDir()", private_home->config_dir().string()},
        {"join('a', 'b/../c', 'd.txt')", "a/c/d.txt"},
        {"resolve('/x', 'y', '..', 'z')", "/x/z"},
        {"basename('/a/แมว.png', '.png')", "แมว"},
        {"dirname('/a/b/')", "/a"},
        {"extname('a.tar.gz')", ".gz"},
        {"isAbsolute('a')", false},
        {"normalize('/a/./b/../../..')", "/"},
    };
    for (const auto& [expression, want] : cases) EXPECT_EQ(value_of("__QELVANE__.path." + expression), want) << expression;
    // The names of base folders are matched exactly: 'Document' is one and 'Documents' is not.
    EXPECT_EQ(error_of("__QELVANE__.path.resolveDirectory('Documents')"), R"(unknown base folder "Documents")");
    // A number among the parts is refused, not turned into a text.
    EXPECT_EQ(error_of("__QELVANE__.path.join('a', 1)"), R"(plugin:path|join: the argument "paths" must be a list of texts)");
}

TEST_F(CoreShellTest, ImagesFromBytesAndPixels) {
    // A byte vector becomes a JSON array of numbers, so its dump() can be placed in the script as
    // a JavaScript array literal.
    const json rgba_png = png(kRgba, 2, 2, true);
    const json rgb_png = png(kRgb, 2, 1, false);
    // `a` is made from a Uint8Array and `b` from a plain array, so both ways of passing bytes are
    // tried. The two-armed then() turns success and refusal alike into a value, so an expected
    // error does not end the script.
    auto result = page("const api = __QELVANE__.image; const out = {};"
                       "const a = await api.fromBytes(new Uint8Array(" + rgba_png.dump() + "));"
                       "out.aSize = await a.size(); out.aPixels = Array.from(await a.rgba());"
                       "const b = await api.fromBytes(" + rgb_png.dump() + ");"
                       "out.bSize = await b.size(); out.bPixels = Array.from(await b.rgba());"
                       "const c = await api.new([9, 8, 7, 6], 1, 1);"
                       "out.cSize = await c.size(); out.cPixels = Array.from(await c.rgba());"
                       "out.distinct = new Set([a.rid, b.rid, c.rid]).size;"
                       "await a.close(); await b.close(); await c.close();"
                       "out.afterClose = await a.size().then(() => 'still there', e => e);"
                       "out.closeTwice = await a.close().then(() => 'closed', e => e);"
                       "return out;");
    EXPECT_EQ(result["aSize"], json({{"width", 2}, {"height", 2}}));
    // Exact equality, including the colour of the fully transparent pixel.
    EXPECT_EQ(result["aPixels"], json(kRgba));
    EXPECT_EQ(result["bSize"], json({{"width", 2}, {"height", 1}}));
    EXPECT_EQ(result["bPixels"], json({1, 2, 3, 255, 4, 5, 6, 255})) << "no alpha channel reads as opaque";
    EXPECT_EQ(result["cSize"], json({{"width", 1}, {"height", 1}}));
    EXPECT_EQ(result["cPixels"], json({9, 8, 7, 6}));
    // The three images are open at the same time, so their ids must differ.
    EXPECT_EQ(result["distinct"], 3);
    // Two lookups refuse a closed id, each with its own text: reading the size looks for an image,
    // and closing looks for a resource of whatever kind.
    EXPECT_TRUE(result["afterClose"].get<std::string>().starts_with("no image with id")) << result;
    EXPECT_TRUE(result["closeTwice"].get<std::string>().starts_with("no resource with id")) << result;

    // Only the start is compared, as the rest of the message may come from the image decoder.
    EXPECT_TRUE(error_of("__QELVANE__.image.fromBytes(new Uint8Array([1, 2, 3]))")
                    .starts_with("the image could not be decoded: "));
    EXPECT_EQ(error_of("__QELVANE__.image.new([1, 2, 3], 1, 1)"),
              "the pixels do not match the size: 1 x 1 needs 4 bytes, not 3");
    // An empty list does match 0 x 5 pixels, as 0 * 5 * 4 is 0 bytes, so the length check alone
    // would let this through; the rule on width and height has to catch it.
    EXPECT_EQ(error_of("__QELVANE__.image.new([], 0, 5)"), "an image needs a width and a height above 0");
    // 256 is the first number that does not fit a byte.
    EXPECT_EQ(error_of("__QELVANE__.core.invoke('plugin:image|new', {rgba: [256, 0, 0, 0], width: 1, height: 1})"),
              R"(plugin:image|new: the argument "rgba" must be a list of bytes (0 to 255))");
    EXPECT_TRUE(error_of("__QELVANE__.core.invoke('plugin:resources|close', {rid: 999999})")
                    .starts_with("no resource with id 999999"));
}

TEST_F(CoreShellTest, ImagesFromPathsOnlyBelowDocuments) {
    const fs::path outside = test_root() / "outside.png";
    // The allowed image is 2 x 2 and the outside one is 2 x 1, so the size in the answer also
    // tells which file was read.
    write_file(documents() / "pet.png", png(kRgba, 2, 2, true));
    write_file(outside, png(kRgb, 2, 1, false));
    fs::create_directories(documents() / "photos");
    // A relative link is resolved from the folder that holds it, so ../pet.png leads from photos
    // back to Documents and stays inside.
    fs::create_symlink("../pet.png", documents() / "photos" / "same-pet.png");
    // This link and root-link lie in Documents but lead out of it, one as a file and one as a
    // folder on the way. A check of the written path alone would accept both.
    fs::create_symlink(outside, documents() / "escape.png");
    fs::create_symlink(test_root(), documents() / "root-link");

    const std::string docs = documents().string();
    // "-other/pet.png" begins with the same characters as the Documents path without lying below
    // it, so a plain prefix test would be wrong. "photos/../pet.png" goes up but stays inside, and
    // is allowed. The last two are permitted paths that fail only at reading.
    const struct {
        std::string path;
        const char* outcome;  // "ok", or the start of the error
    } cases[] = {
        {docs + "/pet.png", "ok"},
        {docs + "/photos/same-pet.png", "ok"},
        {docs + "/photos/../pet.png", "ok"},
        {outside.string(), "forbidden path: "},
        {docs + "/../../outside.png", "forbidden path: "},
        {docs + "/escape.png", "forbidden path: "},
        {docs + "/root-link/outside.png", "forbidden path: "},
        {docs + "-other/pet.png", "forbidden path: "},
        {"pet.png", "forbidden path: "},
        {docs + "/missing.png", "cannot read "},
        {docs + "/photos", "cannot read "},
    };
    for (const auto& c : cases) {
        // Dumping the path as JSON quotes and escapes it into a JavaScript string literal.
        json result = call("__QELVANE__.image.fromPath(" + json(c.path).dump() + ").then(async i => {"
                           " const s = await i.size(); await i.close(); return s; })");
        if (std::string_view(c.outcome) == "ok") {
            EXPECT_EQ(result, json({{"ok", true}, {"value", {{"width", 2}, {"height", 2}}}})) << c.path;
        } else {
            // A value that is an object would make get<std::string>() below throw, so the test
            // stops first if the call succeeded.
            ASSERT_EQ(result["ok"], false) << c.path << ": " << result;
            EXPECT_TRUE(result["value"].get<std::string>().starts_with(c.outcome)) << c.path << ": " << result;
        }
    }
}

TEST_F(CoreShellTest, EventsFromThePageReachItsListeners) {
    // `heard` and `offPing` are put on window because a later page() call runs in a scope of its
    // own and could not see local names. Of the five events sent, three have both a matching
    // listener and a matching window.
    ASSERT_EQ(page("window.heard = [];"
                   "window.offPing = await __QELVANE__.event.listen('ping', e => heard.push(['ping', e.payload]));"
                   "await __QELVANE__.event.listen('other', e => heard.push(['other', e.payload]));"
                   "await __QELVANE__.event.emit('ping', {n: 1, s: 'ไทย </script>'});"
                   "await __QELVANE__.event.emitTo('main', 'ping', 2);"
                   "await __QELVANE__.event.emitTo({label: 'main'}, 'other', 3);"
                   "await __QELVANE__.event.emitTo('elsewhere', 'ping', 4);"
                   "await __QELVANE__.event.emit('nobody-listens', 5);"
                   "return true;"),
              true);
    // The payload holds Thai letters and a closing script tag, so it shows whether the text
    // survives being carried into the page.
    const json want = json::parse(R"([["ping",{"n":1,"s":"ไทย </script>"}],["ping",2],["other",3]])");
    // Events may arrive after emit() has resolved, so the page is asked again until three have
    // come.
    EXPECT_TRUE(testing::pump_until([&] { return page("return heard.length;") == want.size(); }, 10s));
    testing::pump_until([] { return false; }, 200ms);  // anything wrongly delivered arrives by now
    EXPECT_EQ(page("return heard;"), want);

    // 'other' gives the wait below something to end on. With 'ping' alone, silence could also mean
    // that nothing had been delivered yet.
    EXPECT_EQ(page("await offPing(); heard.length = 0; await __QELVANE__.event.emit('ping', 6);"
                   "await __QELVANE__.event.emit('other', 7); return true;"),
              true);
    EXPECT_TRUE(testing::pump_until([&] { return page("return heard.length;") == 1; }, 10s));
    testing::pump_until([] { return false; }, 200ms);
    EXPECT_EQ(page("return heard;"), json::parse(R"([["other",7]])")) << "the stopped listener hears nothing";

    EXPECT_EQ(error_of("__QELVANE__.event.listen('', () => {})"),
              R"(plugin:event|listen: the argument "event" must be a non-empty text)");
    // A number is neither a label nor an object with one.
    EXPECT_EQ(error_of("__QELVANE__.event.emitTo(5, 'ping')"),
              R"(plugin:event|emit_to: the argument "target" must be a window label or an object with a label)");
}

TEST_F(CoreShellTest, CommandsOutsideTheGrantOrTheCoreAreRefused) {
    const std::pair<const char*, const char*> cases[] = {
        {"__QELVANE__.core.invoke('plugin:window|set_title', {title: 'x'})", "command window:set_title not allowed"},
        {"__QELVANE__.core.invoke('plugin:window|close')", "command window:close not allowed"},
        {"__QELVANE__.core.invoke('plugin:menu|set_title', {rid: 1})", "command menu:set_title not allowed"},
        {"__QELVANE__.core.invoke('plugin:tray|set_icon_path', {rid: 1})", "command tray:set_icon_path not allowed"},
    };
    // Comparing only the start leaves room for an explanation after "not allowed".
    for (const auto& [expression, prefix] : cases)
        EXPECT_TRUE(error_of(expression).starts_with(prefix)) << expression;
    // Reads the title from GTK to show that the refused set_title had no effect.
    EXPECT_STREQ(gtk_window_get_title(window), "Quelvane — ระบบบริหารคลินิกสัตว์");
}

}  // namespace
}  // namespace qel

int main(int argc, char** argv) {
    // GLib reads these once, so they are set before anything asks.
    const qel::testing::PrivateHome home("qel-core-shell-test", "Dokumente");
    // `home` lives in main() until after the tests, so the pointer stays valid for all of them.
    qel::private_home = &home;
    ::testing::InitGoogleTest(&argc, argv);
    // The return value is worked out before `home` is destroyed, so the tests end first.
    return RUN_ALL_TESTS();
}

// The shell in a real WebKitGTK web view under the X display: the page comes
// from the asset scheme, page scripts reach commands through the bridge, a
// caller without the bridge key is refused, and native events reach the
// page's listeners.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <gtest/gtest.h>
#include <sodium.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "lan/lan_state.h"
#include "shell/rendering_policy.h"
#include "shell/run_shell.h"
#include "web_view_driver.h"

namespace qel {
namespace {

using namespace std::chrono_literals;

// Drives real shell windows from both sides: scripts run inside the page, and GTK, WebKit and app
// handle calls made by the test. The ShellTest cases share one shell and one page, so what a case
// leaves in the page or window is still there for the next. Commands travel from a page script
// over the bridge to test_handler and return as the script's result; events travel the other way
// through the app handle. The lifetime and rendering tests open shells of their own and drain the
// main loop after deleting them. Deliveries need the test's thread to run that loop.
const std::string kPage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>t</title></head>"
    "<body data-marker=\"served\"><script>window.inlineRan = true;</script></body></html>";

// The application's commands as this test sees them.
bool test_handler(CommandCall&& call) {
    // Echoes what arrived, so that a case can compare the arguments after their whole trip from
    // JavaScript to C++ and back.
    if (call.name == "echo_args") {
        nlohmann::json args;
        // A raw body becomes a JSON array of numbers: Uint8Array([1, 2, 255]) comes back as
        // [1,2,255] with "bytes" true. Without arguments the call still carries JSON, an empty
        // object.
        if (call.args.is_bytes()) {
            args = std::get<std::vector<std::uint8_t>>(call.args.value);
        } else {
            args = *call.args.json();
        }
        call.reply.resolve({{"bytes", call.args.is_bytes()}, {"args", args}, {"window", call.window->label()}});
        return true;
    }
    if (call.name == "answer_later") {
        // Answered from another thread, as the asynchronous commands do.
        std::thread([reply = call.reply] {
            // The pause makes it likely that the handler has returned by the time the answer is
            // given. The thread therefore holds its own copy of the reply and must not touch
            // `call`, which is only a reference to the caller's object.
            std::this_thread::sleep_for(10ms);
            reply.resolve("later");
        }).detach();
        // True means that the command is known and will be answered, not that it has been answered
        // already.
        return true;
    }
    // False leaves the name unclaimed, and the page then gets the shell's "Command no_such_command
    // not found" error, which the bridge test expects.
    return false;
}

// One shell serves the whole suite, which is why the members are static. A case that changes the
// page or the window has to put back whatever later cases rely on.
class ShellTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // sodium_init gives 0 the first time and 1 when the library is already set up; only a
        // negative value is a failure.
        ASSERT_GE(sodium_init(), 0);
        ShellBuilder builder;
        builder.manage(std::make_unique<LanState>());
        // The handler must be set before the builder is moved into open_shell, since the builder
        // is used up there.
        builder.set_command_handler(test_handler);
        auto opened = testing::open_shell(std::move(builder), build_app_context(testing::single_page_assets(kPage)));
        ASSERT_TRUE(opened) << opened.error();
        shell = opened->shell;
        view = opened->view;
    }
    // If the setup failed before a shell was stored, the pointer is still null and the delete does
    // nothing.
    static void TearDownTestSuite() { delete shell; }

    static bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        return testing::pump_until(done, limit);
    }
    static nlohmann::json page(const std::string& body) { return testing::run_in_page(view, body); }
    // Turns a rejected promise into data, so a case can check refusals as well as answers: a
    // fulfilled expression gives {ok: true, value}, a thrown one {ok: false, value: the error}.
    // The expression is pasted into the script as it stands, so it must be a single JavaScript
    // expression.
    static nlohmann::json call(const std::string& expression) {
        return page("try { return {ok: true, value: await (" + expression +
                    ")}; } catch (e) { return {ok: false, value: e}; }");
    }

    static Shell* shell;
    static WebKitWebView* view;
};

Shell* ShellTest::shell = nullptr;
WebKitWebView* ShellTest::view = nullptr;

TEST_F(ShellTest, WindowMainShowsThePageFromTheAssetScheme) {
    EXPECT_STREQ(webkit_web_view_get_uri(view), "qelvane://localhost/index.html");
    EXPECT_EQ(page("return document.body.dataset.marker;"), "served");
    EXPECT_EQ(page("return window.inlineRan === true;"), true) << "no policy blocks inline scripts";
    GtkWindow* window = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
    EXPECT_STREQ(gtk_window_get_title(window), "Quelvane — ระบบบริหารคลินิกสัตว์");
    int width = 0, height = 0;
    gtk_window_get_default_size(window, &width, &height);
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 800);
    EXPECT_NE(gtk_window_get_icon(window), nullptr);
}

TEST_F(ShellTest, WindowKeepsItsMinimumSizeAndGrowsFreely) {
    GtkWindow* window = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
    // Each dimension is raised to its minimum by itself: 500x300 becomes 900x600, while 899x1000
    // becomes 900x1000 and keeps its height. The last case puts the window back to its opening
    // size.
    const struct {
        int ask_w, ask_h, want_w, want_h;
    } cases[] = {{500, 300, 900, 600}, {899, 1000, 900, 1000}, {1600, 1000, 1600, 1000}, {1280, 800, 1280, 800}};
    for (const auto& c : cases) {
        gtk_window_resize(window, c.ask_w, c.ask_h);
        int w = 0, h = 0;
        // A resize takes effect only after the display has answered, so the size is read again
        // while the main loop runs. When the limit passes, the checks below report the last size
        // seen.
        pump_until([&] {
            gtk_window_get_size(window, &w, &h);
            return w == c.want_w && h == c.want_h;
        }, 5s);
        EXPECT_EQ(w, c.want_w) << c.ask_w << "x" << c.ask_h;
        EXPECT_EQ(h, c.want_h) << c.ask_w << "x" << c.ask_h;
    }
}

TEST_F(ShellTest, GlobalInterfaceObject) {
    // The keys are sorted in the page because the comparison below is between arrays, where order
    // counts. The descriptor shows whether a page script could put another object in place of the
    // interface.
    auto members = page(
        "const api = window.__QELVANE__; return {keys: Object.keys(api).sort(), "
        "fixed: !Object.getOwnPropertyDescriptor(window, '__QELVANE__').writable, "
        "invoke: typeof api.core.invoke, listen: typeof api.event.listen};");
    EXPECT_EQ(members["keys"], nlohmann::json::parse(R"(["app","core","dpi","event","fs","image","menu","mocks",
        "opener","path","process","tray","updater","webview","webviewWindow","window"])"));
    EXPECT_EQ(members["fixed"], true);
    EXPECT_EQ(members["invoke"], "function");
    EXPECT_EQ(members["listen"], "function");
}

TEST_F(ShellTest, CommandsThroughTheBridge) {
    struct Case {
        const char* expression;
        bool ok;
        const char* value;  // JSON, or the start of an error text
    };
    // The last case goes round the interface and posts to the message handler with a wrong key.
    // Its promise is fulfilled, so the outer ok is true, and the refusal is the ok false inside
    // the parsed reply.
    const Case cases[] = {
        {"__QELVANE__.core.invoke('plugin:app|version')", true, R"("0.20.0")"},
        {"__QELVANE__.app.getName()", true, R"("Quelvane")"},
        {"__QELVANE__.core.invoke('echo_args', {a: 1, s: 'ไทย'})", true,
         R"({"args":{"a":1,"s":"ไทย"},"bytes":false,"window":"main"})"},
        {"__QELVANE__.core.invoke('echo_args')", true, R"({"args":{},"bytes":false,"window":"main"})"},
        {"__QELVANE__.core.invoke('echo_args', new Uint8Array([1, 2, 255]))", true,
         R"({"args":[1,2,255],"bytes":true,"window":"main"})"},
        {"__QELVANE__.core.invoke('answer_later')", true, R"("later")"},
        {"__QELVANE__.core.invoke('no_such_command')", false, "Command no_such_command not found"},
        {"__QELVANE__.core.invoke('plugin:window|set_title', {title: 'x'})", false, "command window:set_title not allowed"},
        {"window.webkit.messageHandlers.qelvane.postMessage(JSON.stringify({key: 'guess', cmd: 'plugin:app|version'}))"
         ".then(JSON.parse)",
         true, R"({"error":"command refused: the caller is not the application's page","ok":false})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        nlohmann::json result = call(c.expression);
        ASSERT_EQ(result["ok"], c.ok) << result.dump();
        // Values are compared as parsed JSON, so the order of an object's keys does not matter. An
        // error has to be a string and is matched by its beginning only, which leaves room for
        // further text.
        if (c.ok) EXPECT_EQ(result["value"], nlohmann::json::parse(c.value));
        else EXPECT_TRUE(result["value"].get<std::string>().starts_with(c.value)) << result.dump();
    }
}

TEST_F(ShellTest, AFrameOfAnotherOriginGetsNeitherKeyNorAnswers) {
    // A data URL gives the frame an opaque origin, different from the page's. The frame reports
    // through postMessage whether it sees the interface and what the handler replied, if it has a
    // handler at all.
    auto result = page(R"JS(
        const frameScript = "<script>" +
          "const r = {hasApi: typeof window.__QELVANE__ !== 'undefined'};" +
          "const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.qelvane;" +
          "(h ? h.postMessage(JSON.stringify({key: '', cmd: 'plugin:app|version'})) : Promise.resolve('no handler'))" +
          ".then(x => { r.reply = x; parent.postMessage(JSON.stringify(r), '*'); }," +
          " e => { r.reply = 'rejected'; parent.postMessage(JSON.stringify(r), '*'); });" +
          "</scr" + "ipt>";
        const got = new Promise(resolve => addEventListener('message', e => resolve(JSON.parse(e.data)), {once: true}));
        const frame = document.createElement('iframe');
        frame.src = 'data:text/html,' + encodeURIComponent(frameScript);
        document.body.appendChild(frame);
        const r = await got;
        frame.remove();
        return r;)JS");
    EXPECT_EQ(result["hasApi"], false);
    // No handler, a rejected promise and a refusal text are all good outcomes here, so the check
    // is only that the version, which an answered command would carry, is not in the reply.
    const std::string reply = result["reply"].is_string() ? result["reply"].get<std::string>() : result["reply"].dump();
    EXPECT_EQ(reply.find("0.20.0"), std::string::npos) << reply;
}

TEST_F(ShellTest, NativeEventsReachTheListeners) {
    // The list and the unlisten function are kept on window because each script runs in a function
    // of its own, and later scripts need both.
    ASSERT_EQ(page("window.got = []; window.off = await __QELVANE__.event.listen('lan://request', e => got.push(e.payload));"
                   "return true;"),
              true);
    // The closing script tag, the quotes and the Thai text would break or change a payload that
    // was pasted unescaped into a script or markup on its way to the page.
    const nlohmann::json payload = {{"body", "{\"op\":\"m.view\"} </script> \"quotes\" ไทย"}, {"id", 1}, {"kind", "phone"}};
    // The join blocks the UI thread until emit returns, so emit must only queue the event here; if
    // it waited for delivery, this line would hang.
    std::thread([handle = shell->app_handle(), payload] { ASSERT_TRUE(handle->emit("lan://request", payload)); }).join();
    ASSERT_TRUE(pump_until([] { return page("return got.length;") == 1; }, 10s));
    EXPECT_EQ(page("return got[0];"), payload);

    // After unlisten the listener hears nothing more; other events never reach it.
    page("off(); return true;");
    ASSERT_TRUE(shell->app_handle()->emit("lan://request", payload));
    ASSERT_TRUE(shell->app_handle()->emit("other://event", payload));
    // The condition is never true, so this simply runs the main loop for 200 ms, time in which an
    // unwanted delivery would show up in the count.
    pump_until([] { return false; }, 200ms);
    EXPECT_EQ(page("return got.length;"), 1);
}

// A web site of another origin on a loopback port: every request gets a page
// that would mark itself in the window.
class ForeignSite {
public:
    // The address is zeroed, so port 0 is asked for and the system picks a free one; getsockname
    // then reads back which one it was, for url() to use.
    ForeignSite() {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener_, 8) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            ADD_FAILURE() << "no loopback listener";
        port_ = ntohs(address.sin_port);
        server_ = std::thread([this] { serve(); });
    }
    ~ForeignSite() {
        // The order matters: the shutdown makes the blocked accept fail, the thread leaves its
        // loop and is joined, and only then is the descriptor closed, so that its number cannot be
        // reused while the thread may still accept on it.
        shutdown(listener_, SHUT_RDWR);  // ends the accept
        server_.join();
        close(listener_);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    int requests() const { return requests_; }

private:
    void serve() {
        for (;;) {
            int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0) return;
            ++requests_;
            // A connection opened ahead of a request and left idle must not
            // hold up the ones behind it.
            const timeval idle_limit{2, 0};
            setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &idle_limit, sizeof idle_limit);
            char request[4096];
            // One read is enough, because the reply is the same whatever was asked, even when the
            // read times out.
            static_cast<void>(recv(connection, request, sizeof request, 0));
            const std::string body = "<!DOCTYPE html><title>foreign</title><body data-marker=\"foreign\"></body>";
            const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                      std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
            // MSG_NOSIGNAL turns a connection already closed by the browser into an ignored error;
            // otherwise SIGPIPE could end the test process.
            static_cast<void>(send(connection, reply.data(), reply.size(), MSG_NOSIGNAL));
            close(connection);
        }
    }

    int listener_ = -1;
    int port_ = 0;
    // Atomic because the server thread counts while the test's thread reads.
    std::atomic<int> requests_{0};
    std::thread server_;
};

// What the main frame's loads came to.
struct LoadRecord {
    std::vector<std::string> failed, committed;
};

TEST_F(ShellTest, TheWindowShowsNoDocumentOfAnotherOrigin) {
    ForeignSite site;
    // Copied into a string, since the view owns the returned text and may replace it when its
    // address changes.
    const std::string own_page = webkit_web_view_get_uri(view);
    const std::filesystem::path local_file = std::filesystem::temp_directory_path() / "qel-shell-test-foreign.html";
    std::ofstream(local_file) << "<!DOCTYPE html><title>foreign</title><body data-marker=\"foreign\"></body>";
    gchar* file_uri = g_filename_to_uri(local_file.c_str(), nullptr, nullptr);
    const std::string file_url(file_uri);
    g_free(file_uri);

    LoadRecord loads;
    const gulong on_failed = g_signal_connect(
        view, "load-failed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer data) {
            static_cast<LoadRecord*>(data)->failed.push_back(uri ? uri : "");
            // FALSE lets the signal go on to other handlers, so recording a failure does not
            // change how it is treated.
            return FALSE;
        }),
        &loads);
    const gulong on_changed =
        g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer data) {
                             if (event == WEBKIT_LOAD_COMMITTED)
                                 static_cast<LoadRecord*>(data)->committed.push_back(webkit_web_view_get_uri(v));
                         }),
                         &loads);

    const std::string link_url = site.url("/link");
    struct Case {
        const char* how;
        std::string script;  // run in the page; empty: the program loads `uri`
        std::string uri;
    };
    const Case cases[] = {
        {"the page's script", "location.href = " + nlohmann::json(site.url("/script")).dump() + "; return true;", ""},
        {"a plain link", "const a = document.createElement('a'); a.href = " + nlohmann::json(link_url).dump() +
                             "; document.body.appendChild(a); a.click(); a.remove(); return true;",
         ""},
        {"another origin", "", site.url("/program")},
        {"a data URL", "", "data:text/html,<title>foreign</title><body data-marker=foreign>"},
        {"a local file", "", file_url},
    };
    // This mark lives in the document itself. Loading the own page afresh would restore the
    // address but lose the mark, so finding it later shows that the document was never replaced.
    page("document.body.dataset.stays = 'yes'; return true;");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        // The failures pile up over the cases, so each case waits for the list to grow past its
        // own starting size: the first from 0 to 1, the second from 1 to 2. Commits are cleared
        // after each case instead.
        const std::size_t failed_before = loads.failed.size();
        if (c.script.empty()) webkit_web_view_load_uri(view, c.uri.c_str());
        else page(c.script);
        // A refused load ends in load-failed once the foreign reply is in; the
        // limit only keeps a broken build from hanging.
        EXPECT_TRUE(pump_until([&] { return loads.failed.size() > failed_before || !loads.committed.empty(); }, 90s));
        EXPECT_TRUE(loads.committed.empty()) << loads.committed.front();
        EXPECT_EQ(webkit_web_view_get_uri(view), own_page);
        EXPECT_EQ(page("return document.body.dataset.stays;"), "yes");
        EXPECT_EQ(call("__QELVANE__.core.invoke('plugin:app|version')")["value"], "0.20.0") << "the bridge still answers";
        loads.committed.clear();
    }
    // Without this, loads that failed before reaching the site would pass the checks above just as
    // well.
    EXPECT_GE(site.requests(), 1) << "the foreign site was really asked";
    // The view outlives this test but `loads` does not, so both handlers must go first. The loop
    // uses EXPECT rather than ASSERT, so a failed check does not return before this point.
    g_signal_handler_disconnect(view, on_failed);
    g_signal_handler_disconnect(view, on_changed);
    std::filesystem::remove(local_file);
}

// An event sent from another thread is delivered later on the UI thread; a
// delivery still waiting when the shell goes (a LAN request's event as the
// program ends) runs afterwards, finds no page, and touches nothing of the
// shell that went. Runs after the suite above has torn its shell down.
TEST(ShellLifetimeTest, AnEventStillWaitingWhenTheShellGoesFindsNoPage) {
    auto opened = testing::open_shell(ShellBuilder{}, build_app_context(testing::single_page_assets(kPage)));
    ASSERT_TRUE(opened) << opened.error();
    std::shared_ptr<AppHandle> app = opened->shell->app_handle();
    // The thread is joined but the main loop does not run before the shell is deleted, so the
    // event is still queued at that moment.
    std::thread([app] { EXPECT_TRUE(app->emit("late", {{"n", 1}}).has_value()); }).join();
    EXPECT_TRUE(app->request_exit(0).has_value());
    // Drops the test's own handle, so that it is not what keeps the handle alive for the waiting
    // deliveries.
    app.reset();
    delete opened->shell;
    // The waiting delivery and exit request run now.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

// The web view draws through the path that fits the display: Xvfb offers
// only Mesa's software renderer, so the program chooses the engine's
// non-composited path there, unless the override asks for the GPU path.
// And the page reaches the screen on that path: the window's pixels, read
// back from the display, show the page's colour.
TEST(ShellRenderingTest, ThePageIsOnTheScreen) {
    // An override inherited from the environment would replace the automatic choice that this test
    // is about.
    g_unsetenv(kRenderingOverrideVariable);
    auto opened = testing::open_shell(
        ShellBuilder{}, build_app_context(testing::single_page_assets(
                            "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>t</title></head>"
                            "<body style=\"margin:0;background:#d01020\"></body></html>")));
    ASSERT_TRUE(opened) << opened.error();
    GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(opened->view));
    // Reads one pixel from the middle of the window, at 640,400 for a 1280x800 one, and compares
    // it with #d01020. A missing window or pixel counts as not yet, so the caller can keep asking
    // until its limit.
    auto centre_is_page_colour = [&] {
        GdkWindow* gdk_window = gtk_widget_get_window(window);
        if (!gdk_window) return false;
        const int w = gdk_window_get_width(gdk_window), h = gdk_window_get_height(gdk_window);
        GdkPixbuf* pixel = gdk_pixbuf_get_from_window(gdk_window, w / 2, h / 2, 1, 1);
        if (!pixel) return false;
        const guchar* rgb = gdk_pixbuf_read_pixels(pixel);
        const bool red = rgb[0] == 0xd0 && rgb[1] == 0x10 && rgb[2] == 0x20;
        g_object_unref(pixel);
        return red;
    };
    EXPECT_TRUE(testing::pump_until(centre_is_page_colour, 20s)) << "the window never showed the page";
    delete opened->shell;
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

TEST(ShellRenderingTest, SoftwareGlGetsTheNonCompositedPathUnlessOverridden) {
    struct Case {
        const char* override_value;  // nullptr: unset
        WebKitHardwareAccelerationPolicy expected;
    };
    // The name is accepted in either case, "gpu" or "GPU", and an unknown word such as "fast"
    // gives the same result as no override.
    for (const Case& c : {Case{nullptr, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER},
                          Case{"software", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER},
                          Case{"gpu", WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS},
                          Case{"GPU", WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS},
                          Case{"fast", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER}}) {
        SCOPED_TRACE(c.override_value ? c.override_value : "(unset)");
        // The variable is set before the shell is opened, and each value gets a new shell.
        if (c.override_value) g_setenv(kRenderingOverrideVariable, c.override_value, TRUE);
        else g_unsetenv(kRenderingOverrideVariable);
        auto opened = testing::open_shell(ShellBuilder{}, build_app_context(testing::single_page_assets(kPage)));
        ASSERT_TRUE(opened) << opened.error();
        EXPECT_EQ(webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(opened->view)), c.expected);
        delete opened->shell;
        // Work left by the deleted shell runs here, before the next case opens its own.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }
    // The last case leaves "fast" in the environment, which would otherwise reach whatever runs
    // later in this process.
    g_unsetenv(kRenderingOverrideVariable);
}

}  // namespace
}  // namespace qel

int main(int argc, char** argv) {
    // The folders are switched before any test opens a shell, so the shells start with the private
    // ones in place.
    auto clean_up = qel::testing::use_private_xdg_folders("qel-shell-test");
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    // By now the suite's teardown has deleted the shared shell. The result is kept in `rc` so that
    // the cleaning up can come before the return.
    clean_up();
    return rc;
}

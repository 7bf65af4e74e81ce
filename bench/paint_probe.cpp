#include "paint_probe.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qel::bench {

namespace {

double wall_ms_now() { return static_cast<double>(g_get_real_time()) / 1000.0; }

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// FNV-1a over the pixel rows (the rows' padding left out).
std::uint64_t hash_pixels(GdkPixbuf* pixbuf) {
    std::uint64_t h = 1469598103934665603ull;
    const int rows = gdk_pixbuf_get_height(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
    const int row_bytes = gdk_pixbuf_get_width(pixbuf) * gdk_pixbuf_get_n_channels(pixbuf);
    const guchar* data = gdk_pixbuf_read_pixels(pixbuf);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < row_bytes; ++x) h = (h ^ data[static_cast<std::size_t>(y) * stride + x]) * 1099511628211ull;
    return h;
}

// /proc/PID/stat of this program's web process (a child named WebKitWebProces…).
std::string web_process_stat(std::filesystem::path* dir = nullptr) {
    const std::string self = std::to_string(getpid());
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string stat = read_text(entry.path() / "stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos || stat.find("(WebKitWebProces") == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state, ppid;
        rest >> state >> ppid;
        if (ppid != self) continue;
        if (dir) *dir = entry.path();
        return stat.substr(close + 2);
    }
    return {};
}

}  // namespace

PaintLog::PaintLog(GtkWidget* widget, bool check_pixels) : toplevel_(gtk_widget_get_toplevel(widget)), check_pixels_(check_pixels) {
    GdkFrameClock* clock = gtk_widget_get_frame_clock(toplevel_);
    if (!clock) return;
    clock_ = g_object_ref(clock);
    handler_ = g_signal_connect(clock, "after-paint", G_CALLBACK(on_after_paint), this);
}

PaintLog::~PaintLog() {
    if (!clock_) return;
    g_signal_handler_disconnect(clock_, handler_);
    g_object_unref(clock_);
}

void PaintLog::on_after_paint(void*, void* self) {
    auto* log = static_cast<PaintLog*>(self);
    log->paints_.push_back({wall_ms_now(), log->pixels_now()});
}

std::uint64_t PaintLog::pixels_now() const {
    if (!check_pixels_) return 0;
    GdkWindow* window = gtk_widget_get_window(toplevel_);
    if (!window) return 0;
    const bool whole = region_.width <= 0 || region_.height <= 0;
    GdkPixbuf* pixbuf = whole ? gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window), gdk_window_get_height(window))
                              : gdk_pixbuf_get_from_window(window, region_.x, region_.y, region_.width, region_.height);
    if (!pixbuf) return 0;
    const std::uint64_t h = hash_pixels(pixbuf);

    g_object_unref(pixbuf);
    return h;
}

const Paint* PaintLog::first_from(double from_ms) const {
    for (const Paint& p : paints_)
        if (p.at_ms >= from_ms) return &p;
    return nullptr;
}

double web_process_cpu_seconds() {
    const std::string stat = web_process_stat();
    if (stat.empty()) return -1;
    // After "state ppid": pgrp session tty_nr tpgid flags minflt cminflt
    // majflt cmajflt utime stime (fields 14 and 15 of the whole line).
    std::istringstream fields(stat);
    std::string skip;
    for (int i = 0; i < 11; ++i) fields >> skip;
    unsigned long long utime = 0, stime = 0;
    fields >> utime >> stime;
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long web_process_rss_kb() {
    std::filesystem::path dir;
    if (web_process_stat(&dir).empty()) return 0;
    std::istringstream status(read_text(dir / "status"));
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
    return 0;
}

WebProcessMemory web_process_memory() {
    std::filesystem::path dir;
    if (web_process_stat(&dir).empty()) return {};
    WebProcessMemory memory;
    std::istringstream status(read_text(dir / "status"));
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("RssFile:")) memory.file_kb = std::atol(line.c_str() + 8);
        if (line.starts_with("RssAnon:")) memory.anonymous_kb = std::atol(line.c_str() + 8);
    }
    // As the engine counts it on Linux: a mapping is anonymous when its line
    // names no file, or names the heap or a stack.
    std::istringstream smaps(read_text(dir / "smaps"));
    bool anonymous = false;
    for (std::string line; std::getline(smaps, line);) {
        std::istringstream fields(line);
        std::string first;
        fields >> first;
        if (first.empty()) continue;
        if (first.back() != ':') {
            std::string perms, offset, device, inode, path;
            fields >> perms >> offset >> device >> inode >> path;
            anonymous = path.empty() || path == "[heap]" || path.starts_with("[stack");
        } else if (anonymous && first == "Private_Dirty:") {
            long kb = 0;
            fields >> kb;
            memory.engine_footprint_kb += kb;
        }
    }
    return memory;
}

namespace {

// Runs `body` (an async function's body) in the page on a real main loop (the
// program's own way of waiting: no polling delay added to paints), and its
// JSON result.
nlohmann::json run_on_loop(WebKitWebView* view, const std::string& body) {
    struct Outcome {
        GMainLoop* loop;
        nlohmann::json value;
    } outcome{g_main_loop_new(nullptr, FALSE), nullptr};
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* out = static_cast<Outcome*>(data);
            GError* error = nullptr;
            if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error)) {
                char* text = jsc_value_to_json(value, 0);
                out->value = nlohmann::json::parse(text ? text : "null", nullptr, false);
                g_free(text);
                g_object_unref(value);
            } else {
                out->value = {{"scriptError", error->message}};
                g_error_free(error);
            }
            g_main_loop_quit(out->loop);
        },
        &outcome);
    g_main_loop_run(outcome.loop);
    g_main_loop_unref(outcome.loop);
    return outcome.value;
}

// Lets the program run (paints, the page's work) until the wall clock reads
// `until_ms`.
void run_until(double until_ms) {
    const double left = until_ms - wall_ms_now();
    if (left <= 0) return;
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_timeout_add(static_cast<guint>(left) + 1, [](gpointer l) {
        g_main_loop_quit(static_cast<GMainLoop*>(l));
        return G_SOURCE_REMOVE;
    }, loop);
    g_main_loop_run(loop);
    g_main_loop_unref(loop);
}

// One change of screen in the page: the navigation's button INDEX clicked
// (or, for INDEX -1, the pet's screen opened) until its elements are drawn,
// then the start of the engine's next rendering update, which paints them.
constexpr const char* kScreenChange = R"JS(
  // The wall clock, as the program's side reads it (performance.timeOrigin
  // drifts from it over a long-lived page).
  const wall = () => Date.now();
  const button = INDEX >= 0 ? document.querySelectorAll('.sidebar .navi')[INDEX] : null;
  const pet = INDEX >= 0 ? null : await QelApp.store().get('pets', PET);
  const label = button ? button.textContent.trim() : 'pet record';
  const drawn = () => {
    const content = document.getElementById('content');
    if (!content || content.querySelector('.screen-loading') || !content.childElementCount) return false;
    return button ? button.getAttribute('aria-current') === 'page' : content.textContent.includes(pet.hn);
  };
  const clickAt = wall();
  let drawnAt = 0;
  await new Promise((resolve) => {
    const check = () => { if (!drawnAt && drawn()) { drawnAt = wall(); watch.disconnect(); resolve(); } };
    const watch = new MutationObserver(check);
    watch.observe(document.getElementById('root'), {childList: true, subtree: true, characterData: true, attributes: true});
    if (button) button.click(); else QelApp.go('pets', PET);
    check();
  });
  const renderAt = await new Promise((r) => requestAnimationFrame(() => r(wall())));
  return {label, clickAt, drawnAt, renderAt};
)JS";

std::string screen_change_script(int index, const std::string& pet_id) {
    return "const INDEX = " + std::to_string(index) + ", PET = " + nlohmann::json(pet_id).dump() + ";\n" + kScreenChange;
}

}  // namespace

nlohmann::json measure_screen_changes(WebKitWebView* view, const std::string& pet_id, int rounds, bool check_pixels) {
    constexpr double kSettleMs = 1500, kSettledPictureMs = 500;
    PaintLog log(GTK_WIDGET(view), check_pixels);
    // What the web process holds before any screen change (signed in, the
    // first screen drawn, 5 s idle), beside what it holds after them.
    run_until(wall_ms_now() + 5000);
    const long start_rss_kb = web_process_rss_kb();
    const nlohmann::json count = run_on_loop(view, "return document.querySelectorAll('.sidebar .navi').length;");
    if (!count.is_number_integer() || count.get<int>() < 2) return {{"error", "no navigation found"}};
    const int screens = count.get<int>();
    nlohmann::json changes = nlohmann::json::array();
    // Starts on the last screen, so that the first click changes the screen.
    run_on_loop(view, screen_change_script(screens - 1, pet_id));
    run_until(wall_ms_now() + kSettleMs);
    // The pixels checked are the content area's that the window shows (the
    // navigation's highlight and the top bar's title change too, but the
    // content is what the user waits for).
    const nlohmann::json area = run_on_loop(view, R"JS(
      const r = document.getElementById('content').getBoundingClientRect();
      return [Math.round(r.left), Math.round(r.top), Math.round(Math.min(r.width, innerWidth - r.left)),
              Math.round(Math.min(r.height, innerHeight - r.top))];)JS");
    if (area.is_array() && area.size() == 4) log.check_region(area[0], area[1], area[2], area[3]);
    for (int round = 0; round < rounds; ++round) {
        for (int index = -1; index < screens; ++index) {
            const double cpu_before = web_process_cpu_seconds();
            nlohmann::json change = run_on_loop(view, screen_change_script(index, pet_id));
            if (!change.contains("clickAt")) return {{"error", change}};
            const double click_at = change["clickAt"].get<double>();
            // The settled picture is taken before a focused field's caret first
            // blinks (GTK's blink is 1.2 s, so no toggle before 0.6 s).
            run_until(click_at + kSettledPictureMs);
            const std::uint64_t settled = log.pixels_now();
            run_until(click_at + kSettleMs);
            const double cpu_after = web_process_cpu_seconds();
            const Paint* presented = log.first_from(change["renderAt"].get<double>());
            nlohmann::json row = {{"label", change["label"]},
                                  {"drawn", change["drawnAt"].get<double>() - click_at},
                                  {"presented", presented ? presented->at_ms - click_at : -1.0},
                                  {"cpu", cpu_after - cpu_before}};
            if (check_pixels) {
                const Paint* truth = nullptr;
                for (const Paint& p : log.paints())
                    if (p.at_ms >= click_at && p.pixels == settled) {
                        truth = &p;
                        break;
                    }
                row["truth"] = truth ? truth->at_ms - click_at : -1.0;
            }
            changes.push_back(row);
        }
    }
    run_until(wall_ms_now() + 5000);
    const long idle_rss_kb = web_process_rss_kb();
    const WebProcessMemory idle = web_process_memory();
    return {{"changes", changes},
            {"startRssKb", start_rss_kb},
            {"idleRssKb", idle_rss_kb},
            {"idleSplitKb", {{"file", idle.file_kb}, {"anonymous", idle.anonymous_kb}, {"engineFootprint", idle.engine_footprint_kb}}}};
}

}  // namespace qel::bench

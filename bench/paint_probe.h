#pragma once
// What the user sees of a screen change, measured from the program's side:
// the moments the window's frame clock finished a paint (the picture handed
// to the display), and the CPU time of this program's web process.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace qel::bench {

struct Paint {
    double at_ms = 0;          // wall clock (the page's Date.now())
    std::uint64_t pixels = 0;  // hash of the window's pixels, when checking
};

// Listens to the frame clock of `widget`'s toplevel window from construction
// to destruction. With `check_pixels` each paint also reads the window's
// pixels back from the display (costly: only to validate the method).
class PaintLog {
public:
    PaintLog(GtkWidget* widget, bool check_pixels);
    ~PaintLog();
    PaintLog(const PaintLog&) = delete;
    PaintLog& operator=(const PaintLog&) = delete;

    const std::vector<Paint>& paints() const { return paints_; }
    // The first paint at or after `from_ms`, or nullptr.
    const Paint* first_from(double from_ms) const;
    // The pixels now of the region checked (0 when not checking).
    std::uint64_t pixels_now() const;
    // The region of the window whose pixels are checked (all of it at first).
    void check_region(int x, int y, int width, int height) { region_ = {x, y, width, height}; }

private:
    static void on_after_paint(void* clock, void* self);
    GtkWidget* toplevel_;
    void* clock_ = nullptr;
    unsigned long handler_ = 0;
    bool check_pixels_;
    struct Region {
        int x = 0, y = 0, width = 0, height = 0;
    } region_;
    std::vector<Paint> paints_;
};

// CPU seconds (user + system) this process's web process has used, or a
// negative number when it is not found.
double web_process_cpu_seconds();
// Its resident memory in kB, or 0.
long web_process_rss_kb();
// That memory split: the file pages (the libraries' code and data, which the
// UI process maps too), the anonymous pages (the engine's heaps, and the
// library pages written to at load), and the engine's own measure of its
// footprint (the private dirty pages of its anonymous mappings, heap and
// stacks), against which its memory-pressure thresholds are set; kB, zeros
// when the process is not found.
struct WebProcessMemory {
    long file_kb = 0;
    long anonymous_kb = 0;
    long engine_footprint_kb = 0;
};
WebProcessMemory web_process_memory();

// Changes of screen as a user makes them, `rounds` times over: each button of
// the navigation clicked in turn, and the pet `pet_id`'s screen opened. Each
// change gives {label, drawn, presented, cpu}: milliseconds from the click
// to the screen's elements in the page, and to the first paint of the window
// after the engine's rendering update that holds them; the web process's
// CPU seconds over the change and the 1.5 s after it (what its paints and
// animations cost). With `check_pixels`, also `truth`: the first paint whose
// pixels are the settled screen's, against which the method is validated.
// The web process's resident memory after 5 s idle, before the first change
// and after the last (and the latter's split).
nlohmann::json measure_screen_changes(WebKitWebView* view, const std::string& pet_id, int rounds, bool check_pixels);

}  // namespace qel::bench

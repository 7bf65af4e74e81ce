// The window queries and the toggling of maximisation. The page can read a
// window's state but cannot move, resize, retitle, hide or close it.
// Positions and sizes are in physical pixels (GTK's logical units times the
// scale factor), as are monitor rectangles.

#include <gtk/gtk.h>

#include <map>

#include "shell/core/core_args.h"
#include "shell/core/core_commands.h"

namespace qel {
namespace {

using nlohmann::json;

// Neither helper converts anything: callers pass values already multiplied by the scale factor.
json position(int x, int y) { return {{"x", x}, {"y", y}}; }
json size(int width, int height) { return {{"width", width}, {"height", height}}; }

int scale_of(GtkWindow* window) { return gtk_widget_get_scale_factor(GTK_WIDGET(window)); }

// A window has a GdkWindow only once it is realized. Before that each flag reads as unset, so
// is_fullscreen, is_minimized and is_always_on_top answer false instead of failing.
bool has_state(GtkWindow* window, GdkWindowState flag) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    return gdk && (gdk_window_get_state(gdk) & flag) != 0;
}

// Either sign is enough for "dark": the application's dark preference, or a theme name ending in
// "-dark" or ":dark". A theme called "Adwaita-dark" therefore counts even when the preference is
// off, and a missing name leaves the preference to decide.
json theme(GtkWindow* window) {
    gboolean prefer_dark = FALSE;
    gchar* name = nullptr;
    g_object_get(gtk_widget_get_settings(GTK_WIDGET(window)), "gtk-application-prefer-dark-theme", &prefer_dark,
                 "gtk-theme-name", &name, nullptr);
    const bool dark = prefer_dark || (name && (g_str_has_suffix(name, "-dark") || g_str_has_suffix(name, ":dark")));
    // g_object_get hands over a copy of the string, so it is freed here, after its last use;
    // g_free accepts null.
    g_free(name);
    return dark ? "dark" : "light";
}

json inner_position(GtkWindow* window) {
    int x = 0, y = 0;
    // The origin is that of the window's own surface in root coordinates, without the window
    // manager's frame. An unrealized window has no surface to ask, so GTK's own record of the
    // position is used. An origin of 100, 50 at scale 2 becomes 200, 100.
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window))) gdk_window_get_origin(gdk, &x, &y);
    else gtk_window_get_position(window, &x, &y);
    const int s = scale_of(window);
    return position(x * s, y * s);
}

json inner_size(GtkWindow* window) {
    int width = 0, height = 0;
    // GTK's size leaves out the window manager's frame, which is what sets this apart from
    // outer_size.
    gtk_window_get_size(window, &width, &height);
    const int s = scale_of(window);
    return size(width * s, height * s);
}

// The window with the frame the window manager draws around it.
GdkRectangle frame_of(GtkWindow* window) {
    GdkRectangle frame{};
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window))) {
        gdk_window_get_frame_extents(gdk, &frame);
    } else {
        // Without a GdkWindow there is no frame to measure. These are the same calls
        // inner_position and inner_size fall back on or use, so outer and inner values agree until
        // the window is realized.
        gtk_window_get_position(window, &frame.x, &frame.y);
        gtk_window_get_size(window, &frame.width, &frame.height);
    }
    return frame;
}

json outer_position(GtkWindow* window) {
    // The frame is read afresh for each query, so a position and a size asked for separately need
    // not describe the same moment if the window is being moved.
    const GdkRectangle frame = frame_of(window);
    const int s = scale_of(window);
    return position(frame.x * s, frame.y * s);
}

json outer_size(GtkWindow* window) {
    const GdkRectangle frame = frame_of(window);
    const int s = scale_of(window);
    return size(frame.width * s, frame.height * s);
}

json monitor_json(GdkMonitor* monitor) {
    // GDK may have no monitor to give. Turning null into JSON null here lets current_monitor and
    // primary_monitor pass on their result unchecked.
    if (!monitor) return nullptr;
    GdkRectangle geometry{}, work{};
    gdk_monitor_get_geometry(monitor, &geometry);
    // The work area is the part of the geometry left over by panels and docks. Both rectangles are
    // in logical units and are scaled by this monitor's own factor, not by that of the asking
    // window.
    gdk_monitor_get_workarea(monitor, &work);
    const int s = gdk_monitor_get_scale_factor(monitor);
    const char* model = gdk_monitor_get_model(monitor);
    // A null char pointer cannot be made into a JSON string, so an unknown model is mapped to null
    // explicitly.
    return {{"name", model ? json(model) : json(nullptr)},
            {"position", position(geometry.x * s, geometry.y * s)},
            {"size", size(geometry.width * s, geometry.height * s)},
            {"workArea", {{"position", position(work.x * s, work.y * s)}, {"size", size(work.width * s, work.height * s)}}},
            {"scaleFactor", s}};
}

GdkDisplay* display_of(GtkWindow* window) { return gtk_widget_get_display(GTK_WIDGET(window)); }

json available_monitors(GtkWindow* window) {
    GdkDisplay* display = display_of(window);
    json monitors = json::array();
    // The list follows GDK's monitor index, the same order in which monitor_from_point searches.
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
        monitors.push_back(monitor_json(gdk_display_get_monitor(display, i)));
    return monitors;
}

json current_monitor(GtkWindow* window) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    // An unrealized window is on no monitor yet, which gives null.
    return gdk ? monitor_json(gdk_display_get_monitor_at_window(display_of(window), gdk)) : json(nullptr);
}

// Null when the display names no primary monitor.
json primary_monitor(GtkWindow* window) { return monitor_json(gdk_display_get_primary_monitor(display_of(window))); }

json cursor_position(GtkWindow* window) {
    GdkDisplay* display = display_of(window);
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    int x = 0, y = 0;
    // Without a pointer device x and y stay 0, and the answer is the display's origin.
    if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
    // The scale comes from the monitor at the cursor, since the cursor may be on another monitor
    // than the window. A cursor at 700, 300 on a monitor of scale 2 is reported as 1400, 600.
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
    const int s = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
    return position(x * s, y * s);
}

// The monitor whose physical rectangle holds the point, or null.
void monitor_from_point(CoreCall& c, GtkWindow* window) {
    auto x = core_args::number(c.call, "x");
    // The arguments are checked in turn, so when both are wrong only the error for "x" is sent.
    // Each return here follows exactly one reply.
    if (!x) return c.call.reply.reject(x.error());
    auto y = core_args::number(c.call, "y");
    if (!y) return c.call.reply.reject(y.error());
    GdkDisplay* display = display_of(window);
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle r{};
        gdk_monitor_get_geometry(monitor, &r);
        const double s = gdk_monitor_get_scale_factor(monitor);
        // The left and top edges belong to the monitor, the right and bottom edges do not, so a
        // point on a shared edge matches one monitor only. A monitor at 0, 0 that is 1280 units
        // wide at scale 2 holds x from 0 up to but not including 2560. The first match by index
        // wins.
        if (*x >= r.x * s && *x < (r.x + r.width) * s && *y >= r.y * s && *y < (r.y + r.height) * s)
            return c.call.reply.resolve(monitor_json(monitor));
    }
    c.call.reply.resolve(nullptr);
}

void toggle_maximize(GtkWindow* window) {
    // A window of fixed size is never maximised from the page.
    if (!gtk_window_get_resizable(window)) return;
    // Both calls are requests to the window manager, so is_maximized may still give the old state
    // just after this returns.
    if (gtk_window_is_maximized(window)) gtk_window_unmaximize(window);
    else gtk_window_maximize(window);
}

using Query = json (*)(GtkWindow*);

// Maps each command name to the function that answers it, built once on the first call. The keys
// are views of string literals, which live as long as the program, and the lambdas capture
// nothing, so they convert to plain function pointers. The comparisons with FALSE matter: a
// gboolean is an int and would otherwise reach the page as a number.
const std::map<std::string_view, Query>& queries() {
    static const std::map<std::string_view, Query> table = {
        {"title", [](GtkWindow* w) { const char* t = gtk_window_get_title(w); return json(t ? t : ""); }},
        {"theme", theme},
        {"scale_factor", [](GtkWindow* w) { return json(scale_of(w)); }},
        {"inner_position", inner_position},
        {"outer_position", outer_position},
        {"inner_size", inner_size},
        {"outer_size", outer_size},
        {"is_always_on_top", [](GtkWindow* w) { return json(has_state(w, GDK_WINDOW_STATE_ABOVE)); }},
        {"is_closable", [](GtkWindow* w) { return json(gtk_window_get_deletable(w) != FALSE); }},
        {"is_decorated", [](GtkWindow* w) { return json(gtk_window_get_decorated(w) != FALSE); }},
        {"is_enabled", [](GtkWindow* w) { return json(gtk_widget_is_sensitive(GTK_WIDGET(w)) != FALSE); }},
        {"is_focused", [](GtkWindow* w) { return json(gtk_window_is_active(w) != FALSE); }},
        {"is_fullscreen", [](GtkWindow* w) { return json(has_state(w, GDK_WINDOW_STATE_FULLSCREEN)); }},
        // GTK has no separate maximise switch: a resizable window can be maximised.
        {"is_maximizable", [](GtkWindow* w) { return json(gtk_window_get_resizable(w) != FALSE); }},
        {"is_maximized", [](GtkWindow* w) { return json(gtk_window_is_maximized(w) != FALSE); }},
        // Nor a minimise switch: every ordinary top-level window can be iconified.
        {"is_minimizable", [](GtkWindow*) { return json(true); }},
        {"is_minimized", [](GtkWindow* w) { return json(has_state(w, GDK_WINDOW_STATE_ICONIFIED)); }},
        {"is_resizable", [](GtkWindow* w) { return json(gtk_window_get_resizable(w) != FALSE); }},
        {"is_visible", [](GtkWindow* w) { return json(gtk_widget_get_visible(GTK_WIDGET(w)) != FALSE); }},
        {"available_monitors", available_monitors},
        {"current_monitor", current_monitor},
        {"primary_monitor", primary_monitor},
        {"cursor_position", cursor_position},
    };
    return table;
}

}  // namespace

// Returns false, without a reply, only for a name that is not handled here. The commands that need
// no window are answered first, and the rest share one lookup of the target.
bool run_window_command(CoreCall& c) {
    if (c.command == "get_all_windows") {
        c.call.reply.resolve(c.windows.labels());
        return true;
    }
    // Activities and scenes are the window objects of Android and iOS; a
    // Linux window has neither.
    if (c.command == "activity_name" || c.command == "scene_identifier") {
        c.call.reply.reject(std::string(c.command) + " is not available on Linux");
        return true;
    }
    auto query = queries().find(c.command);
    // The name is settled before target_window is called, so a command meant for another handler
    // never causes a window lookup here.
    const bool known = query != queries().end() || c.command == "monitor_from_point" ||
                       c.command == "internal_toggle_maximize";
    if (!known) return false;
    const ShellWindow* target = target_window(c);
    if (!target) return true;
    if (query != queries().end()) {
        // The query runs and its value is sent at once; queries have no way to report an error, so
        // each must return some value in every state of the window.
        c.call.reply.resolve(query->second(target->window));
    } else if (c.command == "monitor_from_point") {
        monitor_from_point(c, target->window);
    } else {
        toggle_maximize(target->window);
        // The reply is null whether or not anything changed, so a page cannot tell from it that a
        // window of fixed size was left alone.
        c.call.reply.resolve(nullptr);
    }
    return true;
}

}  // namespace qel

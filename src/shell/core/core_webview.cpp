// The web views: each window shows one, under the window's label. Position
// (within its window) and size are in physical pixels.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/core/core_commands.h"

namespace qel {
namespace {

// Works from the window labels alone, without touching a widget: a window "main" gives {"label":
// "main", "windowLabel": "main"}. With no windows the result is an empty array, not null.
nlohmann::json all_webviews(const WindowRegistry& windows) {
    nlohmann::json list = nlohmann::json::array();
    for (const std::string& label : windows.labels()) list.push_back({{"label", label}, {"windowLabel", label}});
    return list;
}

nlohmann::json position_in_window(WebKitWebView* view) {
    GtkWidget* widget = GTK_WIDGET(view);
    int x = 0, y = 0;
    // The translation fails while either widget is unrealized; the position is then given as 0, 0.
    if (!gtk_widget_translate_coordinates(widget, gtk_widget_get_toplevel(widget), 0, 0, &x, &y)) x = y = 0;
    const int s = gtk_widget_get_scale_factor(widget);
    return {{"x", x * s}, {"y", y * s}};
}

nlohmann::json size_of(WebKitWebView* view) {
    GtkWidget* widget = GTK_WIDGET(view);
    const int s = gtk_widget_get_scale_factor(widget);
    // The allocation is what layout last gave the view: 800 by 600 logical units at scale 2 are
    // reported as 1600 by 1200.
    return {{"width", gtk_widget_get_allocated_width(widget) * s},
            {"height", gtk_widget_get_allocated_height(widget) * s}};
}

void toggle_devtools(CoreCall& c, WebKitWebView* view) {
    // The window's settings decide whether its page has developer tools.
    if (!webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(view)))
        return c.call.reply.reject("the developer tools are not enabled for this web view");
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
    // The inspector has a web view of its own only while it is open, so a non-null result means
    // there is something to close.
    if (webkit_web_inspector_get_web_view(inspector)) webkit_web_inspector_close(inspector);
    else webkit_web_inspector_show(inspector);
    c.call.reply.resolve(nullptr);
}

}  // namespace

// False tells the caller that the name is not one of these and that nothing was replied. True
// means the command was taken, even when no target window was found.
bool run_webview_command(CoreCall& c) {
    if (c.command == "get_all_webviews") {
        c.call.reply.resolve(all_webviews(c.windows));
        return true;
    }
    if (c.command != "webview_position" && c.command != "webview_size" && c.command != "internal_toggle_devtools")
        return false;
    const ShellWindow* target = target_window(c);
    if (!target) return true;
    if (c.command == "webview_position") c.call.reply.resolve(position_in_window(target->view));
    else if (c.command == "webview_size") c.call.reply.resolve(size_of(target->view));
    else toggle_devtools(c, target->view);
    return true;
}

}  // namespace qel

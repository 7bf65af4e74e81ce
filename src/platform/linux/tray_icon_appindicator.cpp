// The tray icon as a StatusNotifierItem on the session bus, through
// libayatana-appindicator: the desktop's tray host shows it and exports its
// menu over D-Bus. The icon goes to the host as an icon file, written into a
// private folder of the icon's own.

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <atomic>
#include <system_error>

#include "platform/tray_icon.h"

namespace qel::platform {
namespace {

// A D-Bus object path takes only letters, digits and "_"; a number keeps two
// icons of the application apart whatever their ids.
std::string indicator_id(const std::string& id) {
    static std::atomic<unsigned> serial{0};
    std::string out = "quelvane_" + std::to_string(++serial) + "_";
    for (unsigned char c : id) out += g_ascii_isalnum(c) ? static_cast<char>(c) : '_';
    return out;
}

std::filesystem::path default_folder() {
    const char* runtime = g_get_user_runtime_dir();
    return runtime && *runtime ? std::filesystem::path(runtime) : std::filesystem::path(g_get_tmp_dir());
}

std::expected<std::filesystem::path, std::string> private_folder_in(const std::filesystem::path& base) {
    std::string pattern = (base / "quelvane-tray-XXXXXX").string();
    if (!g_mkdtemp_full(pattern.data(), 0700))
        return std::unexpected("cannot make a folder for the tray icon in " + base.string() + ": " + g_strerror(errno));
    return std::filesystem::path(pattern);
}

std::expected<void, std::string> write_png(const TrayPixels& icon, const std::filesystem::path& file) {
    if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != std::size_t{icon.width} * icon.height * 4)
        return std::unexpected(std::string("the tray icon's pixels do not match its size"));
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                 static_cast<int>(icon.width), static_cast<int>(icon.height),
                                                 static_cast<int>(icon.width * 4), nullptr, nullptr);
    GError* error = nullptr;
    const bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (saved) return {};
    std::string why = error ? error->message : "unknown reason";
    if (error) g_error_free(error);
    return std::unexpected("cannot write the tray icon: " + why);
}

class AppIndicatorTray : public TrayIcon {
public:
    AppIndicatorTray(AppIndicator* indicator, std::filesystem::path folder)
        : indicator_(indicator), folder_(std::move(folder)) {}
    ~AppIndicatorTray() override {
        app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
        g_object_unref(indicator_);
        drop(menu_);
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    AppIndicatorTray(const AppIndicatorTray&) = delete;
    AppIndicatorTray& operator=(const AppIndicatorTray&) = delete;

    std::expected<void, std::string> set_icon(const TrayPixels& icon) override {
        // A new name each time, so that the host reads the new file.
        const std::string name = "icon-" + std::to_string(++serial_);
        const std::filesystem::path file = folder_ / (name + ".png");
        if (auto written = write_png(icon, file); !written) return written;
        app_indicator_set_icon_theme_path(indicator_, folder_.c_str());
        app_indicator_set_icon_full(indicator_, name.c_str(), tooltip_.c_str());
        std::error_code ignored;
        if (!icon_file_.empty()) std::filesystem::remove(icon_file_, ignored);
        icon_file_ = file;
        return {};
    }

    std::expected<void, std::string> set_icon_folder(const std::filesystem::path& base) override {
        auto folder = private_folder_in(base);
        if (!folder) return std::unexpected(folder.error());
        std::error_code error;
        const std::filesystem::path file = *folder / icon_file_.filename();
        if (!icon_file_.empty()) std::filesystem::copy_file(icon_file_, file, error);
        if (error) {
            std::filesystem::remove_all(*folder, error);
            return std::unexpected("cannot move the tray icon to " + base.string());
        }
        app_indicator_set_icon_theme_path(indicator_, folder->c_str());
        std::filesystem::remove_all(folder_, error);
        folder_ = *folder;
        if (!icon_file_.empty()) icon_file_ = file;
        return {};
    }

    void set_menu(NativeMenu* menu) override {
        GtkMenu* gtk_menu = reinterpret_cast<GtkMenu*>(menu);
        if (gtk_menu) g_object_ref_sink(gtk_menu);
        // The indicator needs a menu to be shown at all: an empty one stands
        // for none.
        GtkMenu* shown = gtk_menu ? gtk_menu : GTK_MENU(g_object_ref_sink(gtk_menu_new()));
        app_indicator_set_menu(indicator_, shown);
        drop(menu_);
        menu_ = shown;
    }

    void set_title(const std::string& title) override { app_indicator_set_label(indicator_, title.c_str(), ""); }

    // The item's title is what tray hosts show when the pointer rests on it.
    void set_tooltip(const std::string& tooltip) override {
        tooltip_ = tooltip;
        app_indicator_set_title(indicator_, tooltip.c_str());
    }

    void set_visible(bool visible) override {
        app_indicator_set_status(indicator_, visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
    }

private:
    // A menu lives in a pop-up window of its own until it is destroyed.
    static void drop(GtkMenu* menu) {
        if (!menu) return;
        gtk_widget_destroy(GTK_WIDGET(menu));
        g_object_unref(menu);
    }

    AppIndicator* indicator_;
    std::filesystem::path folder_;
    std::filesystem::path icon_file_;
    GtkMenu* menu_ = nullptr;
    std::string tooltip_;
    unsigned serial_ = 0;
};

}  // namespace

std::expected<std::unique_ptr<TrayIcon>, std::string> create_tray_icon(const std::string& id, const TrayPixels& icon) {
    // The indicator connects to the session bus in the background and can
    // start using the connection before it is there; with the bus already
    // open it is there at once.
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        std::string why = error ? error->message : "unknown reason";
        if (error) g_error_free(error);
        return std::unexpected("no session bus for the tray icon: " + why);
    }
    g_object_unref(bus);  // the process keeps its session bus
    auto folder = private_folder_in(default_folder());
    if (!folder) return std::unexpected(folder.error());
    AppIndicator* indicator = app_indicator_new_with_path(indicator_id(id).c_str(), "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
                                                          folder->c_str());
    auto tray = std::make_unique<AppIndicatorTray>(indicator, *folder);
    if (auto shown = tray->set_icon(icon); !shown) return std::unexpected(shown.error());
    tray->set_menu(nullptr);
    tray->set_visible(true);
    return tray;
}

}  // namespace qel::platform

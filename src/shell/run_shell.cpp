#include "shell/run_shell.h"

#include <gtk/gtk.h>

#include <map>

#include "platform/linux/web_print_webkit.h"
#include "shell/bridge_message.h"
#include "shell/close_request.h"
#include "shell/command_router.h"
#include "shell/rendering_policy.h"
#include "shell/web_view_parts.h"

namespace qel {

// Everything a run needs, alive until the event loop ends.
struct Shell::Run {
    ShellBuilder builder;
    AppContext context;
    CommandRouter router{context, builder};
    std::shared_ptr<PageEvents> events = std::make_shared<PageEvents>();
    std::string bridge_key = new_bridge_key();
    std::vector<std::unique_ptr<BridgeEndpoint>> endpoints;
    int open_windows = 0;
    int exit_code = 0;
    bool exit_requested = false;  // by a command, possibly before the loop runs
    bool tearing_down = false;

    std::map<std::string, WebKitWebView*> views;
    std::string first_window;  // the label of the first window made at start-up
    std::optional<Rendering> rendering;  // chosen at the first window, kept for the run

    Run(ShellBuilder b, AppContext c) : builder(std::move(b)), context(std::move(c)) {}
};

namespace {

using ShellRun = Shell::Run;

GdkPixbuf* window_icon(const WindowIcon& icon) {
    // The pixels are constant program data and outlive the pixbuf.
    return gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height,
                                    icon.width * 4, nullptr, nullptr);
}

void apply_window_settings(GtkWindow* window, const WindowSettings& s) {
    gtk_window_set_title(window, s.title.c_str());
    gtk_window_set_default_size(window, static_cast<int>(s.width), static_cast<int>(s.height));
    if (s.min_width || s.min_height || s.max_width || s.max_height) {
        GdkGeometry hints{};
        int mask = 0;
        if (s.min_width || s.min_height) {
            hints.min_width = static_cast<int>(s.min_width.value_or(0));
            hints.min_height = static_cast<int>(s.min_height.value_or(0));
            mask |= GDK_HINT_MIN_SIZE;
        }
        if (s.max_width || s.max_height) {
            hints.max_width = static_cast<int>(s.max_width.value_or(G_MAXINT));
            hints.max_height = static_cast<int>(s.max_height.value_or(G_MAXINT));
            mask |= GDK_HINT_MAX_SIZE;
        }
        gtk_window_set_geometry_hints(window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
    }
    if (s.centre) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    else if (s.x && s.y) gtk_window_move(window, static_cast<int>(*s.x), static_cast<int>(*s.y));
    gtk_window_set_resizable(window, s.resizable);
    gtk_window_set_deletable(window, s.closable);
    gtk_window_set_decorated(window, s.decorated);
    gtk_window_set_keep_above(window, s.always_on_top);
    gtk_window_set_keep_below(window, s.always_on_bottom);
    gtk_window_set_skip_taskbar_hint(window, s.hidden_from_taskbar);
    gtk_window_set_accept_focus(window, s.focusable);
    gtk_window_set_focus_on_map(window, s.take_focus);
    if (s.maximised) gtk_window_maximize(window);
    if (s.full_screen) gtk_window_fullscreen(window);
}

void apply_rendering(WebKitWebView* view, Rendering rendering) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     rendering == Rendering::Composited
                                                         ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                         : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

// The drawing path of a new view. Where the override names none, the GL
// probe decides, once for the run; it costs tens of milliseconds, so the
// first view starts on the non-composited path and the probe runs while its
// web process starts and loads the page (decide_rendering).
Rendering provisional_rendering(const ShellRun& run) {
    if (run.rendering) return *run.rendering;
    const char* override_text = g_getenv(kRenderingOverrideVariable);
    return choose_rendering(override_text ? override_text : "", std::nullopt);
}

void decide_rendering(ShellRun& run, WebKitWebView* view) {
    if (run.rendering) return;
    const Rendering started_with = provisional_rendering(run);
    const char* override_text = g_getenv(kRenderingOverrideVariable);
    const bool overridden = override_text && (g_ascii_strcasecmp(override_text, "gpu") == 0 ||
                                              g_ascii_strcasecmp(override_text, "software") == 0);
    run.rendering = choose_rendering(override_text ? override_text : "", overridden ? std::nullopt : probe_gl_renderer());
    if (*run.rendering != started_with) apply_rendering(view, *run.rendering);
}

WebKitWebView* create_web_view(ShellRun& run, const WindowSettings& s, WebKitWebContext* web_context) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    add_global_scripts(content, run.context, run.bridge_key);
    auto view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                             "user-content-manager", content, nullptr));
    g_object_unref(content);  // the view holds it
    keep_main_frame_on_own_page(view);

    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_enable_developer_extras(settings, s.developer_tools.value_or(false));
    webkit_settings_set_enable_javascript(settings, !s.scripts_disabled);
    if (s.user_agent) webkit_settings_set_user_agent(settings, s.user_agent->c_str());
    apply_rendering(view, provisional_rendering(run));

    auto endpoint = std::make_unique<BridgeEndpoint>();
    endpoint->bridge_key = run.bridge_key;
    endpoint->window_label = s.label;
    endpoint->router = &run.router;
    endpoint->app = run.events;
    endpoint->state = run.builder.state();
    endpoint->window = std::make_shared<GtkCallingWindow>(s.label);
    attach_page_bridge(content, view, endpoint.get());
    run.endpoints.push_back(std::move(endpoint));
    run.events->add_view(view);
    run.views[s.label] = view;
    platform::register_web_print_view(s.label, view);
    return view;
}

void open_window(ShellRun& run, const WindowSettings& s, WebKitWebContext* web_context) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    apply_window_settings(GTK_WINDOW(window), s);
    GdkPixbuf* icon = window_icon(run.context.default_window_icon);
    gtk_window_set_icon(GTK_WINDOW(window), icon);
    g_object_unref(icon);

    WebKitWebView* view = create_web_view(run, s, web_context);
    // A vertical box, so that a menu bar the page sets goes above the view.
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_end(GTK_BOX(box), GTK_WIDGET(view), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);
    run.router.add_window(s.label, GTK_WINDOW(window), view);
    if (run.first_window.empty()) run.first_window = s.label;
    offer_closes_to_page(
        GTK_WINDOW(window), view,
        [router = &run.router, label = s.label] {
            return router->page_listens(label, std::string(kCloseRequestedEvent));
        },
        run.builder.close_wait());
    ++run.open_windows;
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                         auto* r = static_cast<ShellRun*>(data);
                         if (--r->open_windows == 0 && !r->tearing_down) gtk_main_quit();
                     }),
                     &run);

    const std::string start = std::string(kAppOrigin) + "/" + s.start_page;
    webkit_web_view_load_uri(view, start.c_str());
    if (s.visible) gtk_widget_show_all(window);
    decide_rendering(run, view);
}

// The page's stores (IndexedDB, local storage) and caches live in folders of
// the application's own below the XDG data and cache homes, set explicitly so
// that they never depend on WebKit's defaults; tests point XDG_DATA_HOME and
// XDG_CACHE_HOME at a temporary folder.
// The page's records are the clinic's own: WebKit's default of 1 GiB per
// origin refused a large clinic's restore half-way (the staging copy sits
// beside the records until the switch), so the page may fill up to half of
// the disk that holds them.
constexpr double kPageStorageShareOfDisk = 0.5;

// When the page's process gives memory back. The engine checks its own
// footprint (private anonymous pages: ~20 MB at the first screen, 57-94 MB
// while screens change, 71-74 MB idle after a working session) at each
// poll; its defaults (a limit of up to 3 GB, first threshold a third of it)
// never trigger at a clinic page's size, so the process kept its font,
// glyph, layout and painting caches and free heap pages for good, ~15-20 MB
// that an old clinic PC wants back. Above the first threshold it drops
// those caches (the next screen rebuilds what it needs: ~5-10 ms), above
// the second it also returns free heap pages and compiled code. Never a
// kill threshold: a killed page loses what the user was typing.
constexpr unsigned kPageMemoryLimitMb = 80;
constexpr double kPageMemoryDropCaches = 0.6;       // 48 MB
constexpr double kPageMemoryReturnEverything = 0.95;  // 76 MB
constexpr double kPageMemoryPollSeconds = 10;

WebKitMemoryPressureSettings* page_memory_settings() {
    WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
    webkit_memory_pressure_settings_set_memory_limit(settings, kPageMemoryLimitMb);
    // The engine refuses a first threshold above the second, so the second
    // is set first.
    webkit_memory_pressure_settings_set_strict_threshold(settings, kPageMemoryReturnEverything);
    webkit_memory_pressure_settings_set_conservative_threshold(settings, kPageMemoryDropCaches);
    webkit_memory_pressure_settings_set_poll_interval(settings, kPageMemoryPollSeconds);
    return settings;
}

WebKitWebContext* new_web_context(const std::string& folder_name) {
    const std::string data = page_data_folder().string();
    const std::string cache = std::string(g_get_user_cache_dir()) + "/" + folder_name;
    WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(),
        "origin-storage-ratio", kPageStorageShareOfDisk, nullptr);
    WebKitMemoryPressureSettings* memory = page_memory_settings();
    auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data_manager,
                                                    "memory-pressure-settings", memory, nullptr));
    webkit_memory_pressure_settings_free(memory);  // the context keeps a copy
    g_object_unref(data_manager);                  // the context holds it
    return context;                                // kept for the whole run
}

}  // namespace

std::filesystem::path page_data_folder() { return std::filesystem::path(g_get_user_data_dir()) / kDataFolderName; }

Shell::Shell(std::unique_ptr<Run> run) : run_(std::move(run)) {}
Shell::~Shell() {
    // Windows go first: their handlers refer to the run.
    run_->tearing_down = true;
    run_->events->end_run = nullptr;
    for (auto& [label, view] : run_->views) gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(view)));
}

std::expected<std::unique_ptr<Shell>, std::string> Shell::create(ShellBuilder builder, AppContext context) {
    if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("cannot open the display");
    auto run = std::make_unique<Run>(std::move(builder), std::move(context));
    run->context.assets->setup();
    run->events->end_run = [r = run.get()](int code) {
        r->exit_code = code;
        r->exit_requested = true;
        if (gtk_main_level() > 0) gtk_main_quit();
    };

    WebKitWebContext* web_context = new_web_context(std::string(kDataFolderName));
    register_asset_scheme(web_context, *run->context.assets);

    for (const WindowSettings& s : run->context.settings.windows)
        if (s.create_at_startup) open_window(*run, s, web_context);
    if (run->open_windows == 0) return std::unexpected("the configuration creates no window");
    return std::unique_ptr<Shell>(new Shell(std::move(run)));
}

int Shell::run() {
    if (!run_->exit_requested) gtk_main();
    return run_->exit_code;
}

std::shared_ptr<AppHandle> Shell::app_handle() const { return run_->events; }

WebKitWebView* Shell::web_view(const std::string& window_label) const {
    auto it = run_->views.find(window_label);
    return it == run_->views.end() ? nullptr : it->second;
}

void Shell::present() const {
    WebKitWebView* view = web_view(run_->first_window);
    if (!view) return;
    GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
    if (GTK_IS_WINDOW(window)) gtk_window_present(GTK_WINDOW(window));
}

std::expected<int, std::string> run_shell(ShellBuilder builder, AppContext context,
                                          const std::function<void(Shell&)>& created) {
    auto shell = Shell::create(std::move(builder), std::move(context));
    if (!shell) return std::unexpected(shell.error());
    if (created) created(**shell);
    // The process ends right after the loop, so the shell is never torn down:
    // it stays reachable from here.
    static Shell* current = nullptr;
    current = shell->release();
    return current->run();
}

}  // namespace qel

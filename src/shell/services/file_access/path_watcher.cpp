// Watching paths for changes. GIO's file monitors (inotify underneath) run on
// the GLib main context of the UI thread, where the watch command is called;
// each change goes to the page as the event "fs-watch" with the payload
// {rid, type, paths}: the watch's id, and the paths written as the page named
// them. One event name for every watch lets the page listen before its first
// watch starts, so no change is missed while a listener is being set up.

#include <gio/gio.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "shell/services/file_access/commands.h"
#include "shell/ui_thread.h"

namespace qel::fs_access {
namespace {

constexpr std::string_view kWatchEvent = "fs-watch";

struct WatchedRoot {
    std::string real;   // where the monitor looks, links resolved
    std::string shown;  // the path as the page gave it
};

// The monitors of one watch and what their changes are sent with. Lives on
// the UI thread: monitors are made, signal and are stopped there.
class WatchState {
public:
    WatchState(std::shared_ptr<AppHandle> app, bool recursive) : app_(std::move(app)), recursive_(recursive) {}
    WatchState(const WatchState&) = delete;
    WatchState& operator=(const WatchState&) = delete;
    ~WatchState() { stop(); }

    void set_id(ResourceTable::Id id) { id_ = id; }

    // Starts monitoring `root` (and, when recursive, every folder below it).
    // The error is a text from GIO.
    std::expected<void, std::string> start(WatchedRoot root) {
        roots_.push_back(std::move(root));
        return monitor_tree(roots_.back().real);
    }

    void stop() {
        for (auto& [path, monitor] : monitors_) {
            g_signal_handlers_disconnect_by_data(monitor, this);
            g_file_monitor_cancel(monitor);
            g_object_unref(monitor);
        }
        monitors_.clear();
    }

private:
    std::expected<void, std::string> monitor(const std::string& path) {
        if (monitors_.contains(path)) return {};
        GFile* file = g_file_new_for_path(path.c_str());
        GError* error = nullptr;
        GFileMonitor* monitor = g_file_monitor(file, G_FILE_MONITOR_WATCH_MOVES, nullptr, &error);
        g_object_unref(file);
        if (!monitor) {
            std::string text = error ? error->message : "unknown error";
            if (error) g_error_free(error);
            return std::unexpected(text);
        }
        g_signal_connect(monitor, "changed", G_CALLBACK(&WatchState::on_changed), this);
        monitors_.emplace(path, monitor);
        return {};
    }

    std::expected<void, std::string> monitor_tree(const std::string& path) {
        if (auto done = monitor(path); !done) return done;
        if (!recursive_) return {};
        std::error_code error;
        std::filesystem::recursive_directory_iterator walk(path, error), end;
        for (; !error && walk != end; walk.increment(error)) {
            if (walk->is_directory(error) && !walk->is_symlink(error))
                if (auto done = monitor(walk->path().string()); !done) return done;
        }
        return {};
    }

    // The page's form of a path the monitor reports.
    std::optional<std::string> shown(GFile* file) const {
        if (!file) return std::nullopt;
        char* raw = g_file_get_path(file);
        if (!raw) return std::nullopt;
        std::string path(raw);
        g_free(raw);
        for (const WatchedRoot& root : roots_) {
            if (path == root.real) return root.shown;
            if (path.starts_with(root.real + "/")) return root.shown + path.substr(root.real.size());
        }
        return std::nullopt;
    }

    static bool is_write_in_progress(GFile* file) {
        if (!file) return false;
        char* raw = g_file_get_basename(file);
        if (!raw) return false;
        const std::string_view name(raw);
        const bool temporary = name.starts_with(platform::kWholeFileTemporaryPrefix) && name.ends_with(platform::kWholeFileTemporarySuffix);
        g_free(raw);
        return temporary;
    }

    static void on_changed(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent kind, gpointer data) {
        // Exceptions never cross into GLib.
        try {
            static_cast<WatchState*>(data)->changed(file, other, kind);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "quelvane: file watch failed: %s\n", e.what());
        }
    }

    void changed(GFile* file, GFile* other, GFileMonitorEvent kind) {
        // A whole-file write shows as a change of its target alone, not as
        // the temporary file it goes through.
        if (is_write_in_progress(file)) {
            if (kind != G_FILE_MONITOR_EVENT_RENAMED || !other || is_write_in_progress(other)) return;
            file = other;
            kind = G_FILE_MONITOR_EVENT_CHANGED;
        }
        const char* type = nullptr;
        switch (kind) {
            case G_FILE_MONITOR_EVENT_CHANGED:
                type = "modify";
                break;
            case G_FILE_MONITOR_EVENT_ATTRIBUTE_CHANGED:
                type = "attributes";
                break;
            case G_FILE_MONITOR_EVENT_CREATED:
            case G_FILE_MONITOR_EVENT_MOVED_IN:
                type = "create";
                break;
            case G_FILE_MONITOR_EVENT_DELETED:
            case G_FILE_MONITOR_EVENT_MOVED_OUT:
                type = "remove";
                break;
            case G_FILE_MONITOR_EVENT_RENAMED:
                type = "rename";
                break;
            default:
                return;  // hints and mount notices carry no change of their own
        }
        nlohmann::json paths = nlohmann::json::array();
        if (auto path = shown(file)) paths.push_back(*path);
        if (kind == G_FILE_MONITOR_EVENT_RENAMED)
            if (auto path = shown(other)) paths.push_back(*path);
        if (paths.empty()) return;
        // New folders below a recursive watch are watched too.
        if (recursive_ && (kind == G_FILE_MONITOR_EVENT_CREATED || kind == G_FILE_MONITOR_EVENT_MOVED_IN ||
                           kind == G_FILE_MONITOR_EVENT_RENAMED)) {
            GFile* added = kind == G_FILE_MONITOR_EVENT_RENAMED ? other : file;
            if (added &&
                g_file_query_file_type(added, G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr) == G_FILE_TYPE_DIRECTORY) {
                if (char* raw = g_file_get_path(added)) {
                    static_cast<void>(monitor_tree(raw));
                    g_free(raw);
                }
            }
        }
        if (app_)
            static_cast<void>(
                app_->emit(std::string(kWatchEvent), {{"rid", id_}, {"type", type}, {"paths", std::move(paths)}}));
    }

    std::shared_ptr<AppHandle> app_;
    bool recursive_;
    ResourceTable::Id id_ = 0;
    std::vector<WatchedRoot> roots_;
    std::map<std::string, GFileMonitor*> monitors_;
};

// The page's handle on a watch. The monitors are stopped on the UI thread,
// wherever the handle is let go.
class PathWatcher : public PageResource {
public:
    explicit PathWatcher(std::unique_ptr<WatchState> state) : state_(std::move(state)) {}
    ~PathWatcher() override {
        if (!state_) return;
        if (on_ui_thread()) {
            state_.reset();
            return;
        }
        std::shared_ptr<WatchState> state(std::move(state_));
        run_on_ui_thread([state]() mutable { state.reset(); });
    }
    WatchState& state() { return *state_; }

private:
    std::unique_ptr<WatchState> state_;
};

std::string real_path(const std::string& path) {
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(path, error);
    return error ? path : real.string();
}

}  // namespace

FsResult watch(FsRequest& request) {
    auto table = request.resources();
    if (!table) return std::unexpected(table.error());
    auto paths = request.args.find("paths");
    if (paths == request.args.end() || !(paths->is_array() || paths->is_string()) || paths->empty())
        return std::unexpected("the paths to watch are required");
    const nlohmann::json list = paths->is_array() ? *paths : nlohmann::json::array({*paths});

    // Every path is checked, and must exist without leading outside, before
    // anything is watched.
    std::vector<WatchedRoot> roots;
    for (const nlohmann::json& path : list) {
        auto scoped = scoped_path(path, request.scope);
        if (!scoped) return std::unexpected(scoped.error());
        auto root = request.open_root(*scoped);
        if (!root) return std::unexpected(failure("failed to watch", scoped->shown, root.error()));
        auto reached = root->reach(scoped->below);
        if (!reached) return std::unexpected(failure("failed to watch", scoped->shown, reached.error()));
        roots.push_back({real_path(scoped->shown), scoped->shown});
        const std::string& real = roots.back().real;
        if (real != root->real_path() && !real.starts_with(root->real_path() + "/"))
            return std::unexpected(failure("failed to watch", scoped->shown, EXDEV));
    }

    auto state =
        std::make_unique<WatchState>(request.service.call.app, request.option_bool("recursive").value_or(false));
    WatchState* watching = state.get();
    const ResourceTable::Id id = (*table)->add(std::make_shared<PathWatcher>(std::move(state)));
    watching->set_id(id);
    for (WatchedRoot& root : roots) {
        const std::string shown = root.shown;
        if (auto started = watching->start(std::move(root)); !started) {
            (*table)->close(id);
            return std::unexpected("failed to watch " + shown + ": " + started.error());
        }
    }
    return id;
}

FsResult unwatch(FsRequest& request) {
    auto id = request.resource_id();
    if (!id) return std::unexpected(id.error());
    auto table = request.resources();
    if (!table) return std::unexpected(table.error());
    if (!(*table)->get<PathWatcher>(*id)) return std::unexpected("no watcher with id " + std::to_string(*id));
    (*table)->close(*id);
    return nullptr;
}

}  // namespace qel::fs_access

/*
 * Decides which commands a page may call and builds the table that the decision reads. The granted
 * commands become one allow entry each, keyed by namespace and command, and together with the
 * ungranted ones they also fill a descriptive catalogue. A call is resolved by looking up its key,
 * testing the grants against the caller's origin and returning the ids of the scopes attached to
 * the matching grants. Those ids lead to the scope sets stored beside the grants.
 */
#include "command_authority.h"

#include <stdexcept>

#include "build_config.h"

namespace qel {
namespace {

using Commands = std::vector<std::string_view>;

// Commands the shell and its services offer but the page is not granted.
// They stand in the permission catalogue only.
const std::map<std::string_view, Commands>& ungranted_commands() {
    static const std::map<std::string_view, Commands> table = {
        {"core", {"default"}},
        {"fs", {"size"}},
        {"opener", {"reveal_item_in_dir"}},
        {"window",
         {"set_title", "set_size", "set_position", "set_min_size", "set_max_size", "close", "destroy", "hide",
          "show", "minimize", "maximize", "unmaximize", "set_fullscreen", "set_focus", "set_always_on_top",
          "set_decorations", "set_resizable", "set_icon", "start_dragging"}},
    };
    return table;
}

GlobPattern compile_builtin(std::string_view text) {
    auto pattern = GlobPattern::compile(text);
    // The built-in patterns always compile; anything else is a broken build.
    if (!pattern) throw std::logic_error("built-in pattern does not compile: " + pattern.error());
    return *pattern;
}

nlohmann::json path_value(std::string_view pattern) { return nlohmann::json{{"path", pattern}}; }

}  // namespace

// Builds the key under which grants are stored, so callers of resolve must use the same form. For
// "fs" and "open" it reserves 2 + 1 + 4 = 7 characters and gives "fs:open".
std::string command_key(std::string_view name_space, std::string_view command) {
    std::string key;
    key.reserve(name_space.size() + 1 + command.size());
    key.append(name_space).append(":").append(command);
    return key;
}

const std::map<std::string_view, Commands>& granted_commands() {
    // This table feeds both the allow list and the catalogue, so adding a command here really
    // grants it to the main window, whereas a name added to ungranted_commands() is only listed.
    // The views point at string literals and stay valid for the whole run.
    static const std::map<std::string_view, Commands> table = {
        {"app",
         {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "shell_version",
          "supports_multiple_windows", "version"}},
        {"event", {"emit", "emit_to", "listen", "unlisten"}},
        {"fs",
         {"copy_file", "create", "exists", "fstat", "ftruncate", "lstat", "mkdir", "open", "read", "read_dir",
          "read_file", "read_text_file", "read_text_file_lines", "read_text_file_lines_next", "remove", "rename",
          "seek", "stat", "truncate", "unwatch", "watch", "write", "write_file", "write_text_file"}},
        {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
        {"menu",
         {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
          "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
          "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
          "set_text", "text"}},
        {"opener", {"open_path", "open_url"}},
        {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
        {"process", {"exit", "restart"}},
        {"resources", {"close"}},
        {"tray",
         {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
          "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
          "set_visible"}},
        {"updater", {"check", "download", "download_and_install", "install"}},
        {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
        {"window",
         {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
          "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
          "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
          "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point", "outer_position",
          "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme", "title"}},
    };
    return table;
}

// The origin is tested first: a grant with a remote URL pattern never matches a local page, and
// one without it matches local pages only. After that a single hit among the webview or window
// patterns is enough. A grant with both lists empty matches nothing.
bool CommandGrant::matches(const CallOrigin& origin) const {
    if (context.remote_url) {
        if (origin.local_page || !context.remote_url->matches(origin.url)) return false;
    } else if (!origin.local_page) {
        return false;
    }
    for (const auto& p : webviews)
        if (p.matches(origin.webview_label)) return true;
    for (const auto& p : windows)
        if (p.matches(origin.window_label)) return true;
    return false;
}

std::expected<CommandAuthority::Resolution, std::string> CommandAuthority::resolve(std::string_view key,
                                                                                  const CallOrigin& origin) const {
    // An unknown key, a denied call and a grant for some other origin all give this same text, so
    // the caller cannot tell them apart.
    const auto refusal = [&] {
        return std::unexpected("command " + std::string(key) + " not allowed on window \"" + origin.window_label +
                               "\" for this page");
    };
    // Denials are checked before grants, so one matching denial wins however many grants would
    // allow the call.
    if (auto denied_it = denied.find(key); denied_it != denied.end()) {
        for (const auto& grant : denied_it->second)
            if (grant.matches(origin)) return refusal();
    }
    auto it = allowed.find(key);
    if (it == allowed.end()) return refusal();
    Resolution resolution;
    // Tracked apart from the scope ids because a grant may carry none. With the built-in grants,
    // "window:title" called from the main window succeeds with an empty list, while
    // "opener:open_url" returns kOpenUrlScopeId.
    bool any = false;
    for (const auto& grant : it->second) {
        if (!grant.matches(origin)) continue;
        any = true;
        if (grant.scope_id) resolution.scope_ids.push_back(*grant.scope_id);
    }
    if (!any) return refusal();
    return resolution;
}

CommandAuthority build_command_authority() {
    CommandAuthority authority;

    // The shell's permission catalogue: one manifest per namespace, the
    // shell core's default set included, listing every command offered.
    std::map<std::string_view, Commands> offered = granted_commands();
    // Works on a copy, so the granted table stays as it is. Indexing creates a namespace that has
    // no granted command, such as "core", and otherwise appends: "opener" ends up with open_path,
    // open_url and reveal_item_in_dir.
    for (const auto& [ns, extra] : ungranted_commands())
        offered[ns].insert(offered[ns].end(), extra.begin(), extra.end());
    for (const auto& [ns, commands] : offered) {
        // Starting from an explicit array keeps "commands" a list even for a namespace without
        // commands.
        nlohmann::json manifest = {{"namespace", ns}, {"commands", nlohmann::json::array()}};
        for (auto c : commands) manifest["commands"].push_back(c);
        authority.permission_catalogue.emplace(std::string(ns), std::move(manifest));
    }

    for (const auto& [ns, commands] : granted_commands()) {
        for (auto command : commands) {
            CommandGrant grant;
            grant.windows.push_back(compile_builtin(kWindowMain));
            // Only these two commands get a scope id. Each id must also have an entry in
            // command_scopes below, since the grant holds the id and not the scope itself.
            if (ns == "opener" && command == "open_url") grant.scope_id = kOpenUrlScopeId;
            if (ns == "opener" && command == "open_path") grant.scope_id = kOpenPathScopeId;
            authority.allowed[command_key(ns, command)].push_back(std::move(grant));
        }
    }

    const std::string url_pattern = "https://" + std::string(build_config::kMakerWebHost) + "/qel/*";
    authority.command_scopes[kOpenUrlScopeId] = ScopeSet{{nlohmann::json{{"url", url_pattern}}}, {}};
    // The first pattern names the folder itself and the second what lies beneath it. The
    // file-access scope below repeats the pair as a separate value, so changing one leaves the
    // other as it was.
    authority.command_scopes[kOpenPathScopeId] =
        ScopeSet{{path_value("$DOCUMENT"), path_value("$DOCUMENT/**")}, {}};
    authority.global_scopes[std::string(kFileAccessNamespace)] =
        ScopeSet{{path_value("$DOCUMENT"), path_value("$DOCUMENT/**")}, {}};

    // Has to run after command_scopes is complete, because it makes one empty cache for each id
    // found there; a scope added later would have none.
    for (const auto& [id, scope] : authority.command_scopes)
        authority.command_scope_caches.emplace(id, std::make_shared<ScopeCache>());
    authority.global_scope_cache = std::make_shared<ScopeCache>();
    authority.own_manifest = false;
    return authority;
}

}  // namespace qel

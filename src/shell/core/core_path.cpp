// Path texts and the user's base folders.

#include <glib.h>

#include <filesystem>
#include <map>

#include "platform/user_folders.h"
#include "shell/core/core_args.h"
#include "shell/core/core_commands.h"
#include "shell/core/path_rules.h"

namespace qel {
namespace {

// Page commands about paths are answered here: run_path_command first tries the rules for a single
// path in run_on_path, then basename, join, resolve and resolve_directory, and returns false
// without a reply for any other name. The text work is left to path_rules. Base folders come from
// GLib or, for Document, from platform::documents_folder, and this helper supplies the fallback
// below the home folder.
std::string home_child(const char* name) { return (std::filesystem::path(g_get_home_dir()) / name).string(); }

// A folder of the desktop's user-dirs configuration; without one, the
// conventional folder in the home.
std::string special_folder(GUserDirectory which, const char* fallback) {
    // GLib returns null where no such folder is set. The text belongs to GLib, so it is copied and
    // not freed. With the home /home/u and no music folder set, Audio gives /home/u/Music.
    const char* configured = g_get_user_special_dir(which);
    return configured && *configured ? std::string(configured) : home_child(fallback);
}

// The base folders the page can ask for, by name.
std::optional<std::string> base_folder(std::string_view name) {
    using Resolver = std::string (*)();
    // Lambdas without captures serve as plain function pointers, so a folder is looked up when it
    // is asked for and not when the table is built. Data and LocalData name the same folder here.
    static const std::map<std::string_view, Resolver> folders = {
        {"Audio", [] { return special_folder(G_USER_DIRECTORY_MUSIC, "Music"); }},
        {"Cache", [] { return std::string(g_get_user_cache_dir()); }},
        {"Config", [] { return std::string(g_get_user_config_dir()); }},
        {"Data", [] { return std::string(g_get_user_data_dir()); }},
        {"Desktop", [] { return special_folder(G_USER_DIRECTORY_DESKTOP, "Desktop"); }},
        {"Document", [] { return platform::documents_folder().string(); }},
        {"Download", [] { return special_folder(G_USER_DIRECTORY_DOWNLOAD, "Downloads"); }},
        {"Home", [] { return std::string(g_get_home_dir()); }},
        {"LocalData", [] { return std::string(g_get_user_data_dir()); }},
        {"Picture", [] { return special_folder(G_USER_DIRECTORY_PICTURES, "Pictures"); }},
        {"Public", [] { return special_folder(G_USER_DIRECTORY_PUBLIC_SHARE, "Public"); }},
        {"Temp", [] { return std::string(g_get_tmp_dir()); }},
        {"Template", [] { return special_folder(G_USER_DIRECTORY_TEMPLATES, "Templates"); }},
        {"Video", [] { return special_folder(G_USER_DIRECTORY_VIDEOS, "Videos"); }},
    };
    auto it = folders.find(name);
    if (it == folders.end()) return std::nullopt;
    return it->second();
}

// A path that is present, even an empty one, is joined to the folder; without it the folder is
// just normalized. Temp with "a/b.txt" joins the temporary folder and that text.
void resolve_directory(CoreCall& c) {
    auto name = core_args::text(c.call, "directory");
    if (!name) return c.call.reply.reject(name.error());
    auto below = core_args::optional_text(c.call, "path");
    if (!below) return c.call.reply.reject(below.error());
    auto folder = base_folder(*name);
    if (!folder) return c.call.reply.reject("unknown base folder \"" + *name + "\"");
    c.call.reply.resolve(below->has_value() ? path_rules::join({*folder, **below}) : path_rules::normalize(*folder));
}

// Commands over one path text.
bool run_on_path(CoreCall& c) {
    using Rule = nlohmann::json (*)(const std::string&);
    // Each rule wraps its own result as JSON because the types differ: is_absolute gives a truth
    // value, the others a text.
    static const std::map<std::string_view, Rule> rules = {
        {"dirname", [](const std::string& p) { return nlohmann::json(path_rules::dirname(p)); }},
        {"extname", [](const std::string& p) { return nlohmann::json(path_rules::extname(p)); }},
        {"is_absolute", [](const std::string& p) { return nlohmann::json(path_rules::is_absolute(p)); }},
        {"normalize", [](const std::string& p) { return nlohmann::json(path_rules::normalize(p)); }},
    };
    // False is kept for unknown commands. A missing path is rejected and still returns true, which
    // stops run_path_command from trying further names.
    auto rule = rules.find(c.command);
    if (rule == rules.end()) return false;
    auto path = core_args::text(c.call, "path");
    if (!path) c.call.reply.reject(path.error());
    else c.call.reply.resolve(rule->second(*path));
    return true;
}

}  // namespace

bool run_path_command(CoreCall& c) {
    if (run_on_path(c)) return true;
    if (c.command == "basename") {
        auto path = core_args::text(c.call, "path");
        auto ext = core_args::optional_text(c.call, "ext");
        if (!path) c.call.reply.reject(path.error());
        else if (!ext) c.call.reply.reject(ext.error());
        else c.call.reply.resolve(path_rules::basename(*path, *ext));
    } else if (c.command == "join" || c.command == "resolve") {
        auto paths = core_args::texts(c.call, "paths");
        if (!paths) c.call.reply.reject(paths.error());
        else if (c.command == "join") c.call.reply.resolve(path_rules::join(*paths));
        else {
            // The error_code form does not throw when the working folder has been deleted. It is
            // read anew for each call and is the folder of the shell's process.
            std::error_code error;
            const std::filesystem::path working = std::filesystem::current_path(error);
            if (error) c.call.reply.reject("the working folder is unknown: " + error.message());
            else c.call.reply.resolve(path_rules::resolve(*paths, working.string()));
        }
    } else if (c.command == "resolve_directory") {
        resolve_directory(c);
    } else {
        return false;
    }
    return true;
}

}  // namespace qel

// Tray icons: the page makes an icon under an id, gives it a picture (an
// image resource), a menu, a title and a tooltip, and shows or hides it.
// Activated items of its menu send the menu event like any other menu.

#include <gtk/gtk.h>

#include <set>

#include "platform/tray_icon.h"
#include "platform/user_folders.h"
#include "shell/core/core_args.h"
#include "shell/core/core_commands.h"
#include "shell/core/path_rules.h"

namespace qel {

// A tray icon lives in the page's resource table, which owns it, and is also entered by id in
// c.menus.trays through a weak pointer. run_tray_command sends new, get_by_id and remove_by_id to
// their own handlers; the other commands find the icon by rid and go on to tray_command. Removal
// by id empties the icon but leaves the object in the table, so a null icon has to be ruled out
// before use. Helpers return their errors as texts, which the handlers turn into rejections.
class TrayResource : public PageResource {
public:
    // The key in c.menus.trays; create refuses an id that a living icon already has.
    std::string id;
    ResourceTable::Id rid = 0;  // in the table of the page that made it
    std::unique_ptr<platform::TrayIcon> icon;  // null once removed
    // Held so that the node lives as long as the GTK menu made from it; null when the icon has no
    // menu.
    std::shared_ptr<MenuNode> menu;
};

namespace {

using nlohmann::json;

nlohmann::json describe(const TrayResource& tray, ResourceTable::Id rid) { return {{"rid", rid}, {"id", tray.id}}; }

platform::TrayPixels pixels_of(const ImageResource& image) { return {image.width, image.height, image.rgba}; }

// The picture used when the page names none, both for a new icon and in set_icon.
platform::TrayPixels application_icon(const AppContext& context) {
    const WindowIcon& icon = context.default_window_icon;
    return {static_cast<std::uint32_t>(icon.width), static_cast<std::uint32_t>(icon.height), icon.rgba};
}

// A missing id is an error here, so callers that allow an icon to be left out must test for that
// first.
std::expected<std::shared_ptr<ImageResource>, std::string> image_named(CoreCall& c, const json* rid) {
    if (!rid || !rid->is_number_unsigned()) return std::unexpected(core_args::invalid(c.call, "icon", "an image id"));
    auto image = c.call.resources->get<ImageResource>(rid->get<ResourceTable::Id>());
    if (!image) return std::unexpected("no image with id " + rid->dump());
    return image;
}

// The folder for icon files must be one the page may reach anyway (the
// Documents folder or below it) or the system's folder for temporary files;
// the icon makes a private folder of its own inside it.
std::expected<std::filesystem::path, std::string> icon_folder(const std::string& text) {
    const auto refused = [&] {
        return std::unexpected("the folder for tray icon files must be the temporary folder or lie below Documents: " +
                               text);
    };
    // A NUL inside the text would end the path early once it reaches the system, so the folder
    // used could differ from the one checked. A relative path would depend on the working folder.
    if (text.find('\0') != std::string::npos || !path_rules::is_absolute(text)) return refused();
    std::error_code error;
    // Follows symbolic links and fails if the path does not exist, so the comparison below sees
    // the real place: a link in the temporary folder that leads to /etc is judged as /etc and
    // refused.
    const std::filesystem::path real = std::filesystem::canonical(path_rules::normalize(text), error);
    if (error || !std::filesystem::is_directory(real, error)) return std::unexpected("no such folder: " + text);
    for (const std::filesystem::path& allowed : {platform::documents_folder(), std::filesystem::path(g_get_tmp_dir())}) {
        // The allowed folders are resolved in the same way, since they may be links themselves.
        // One that cannot be resolved is passed over.
        const std::filesystem::path real_allowed = std::filesystem::canonical(allowed, error);
        // Hands back the resolved path and not the page's text, so that the folder used is the one
        // compared.
        if (!error && path_rules::is_within(real, real_allowed)) return real;
    }
    return refused();
}

// The shown menu of the tray: a GTK menu made from the page's menu node.
void show_menu(TrayResource& tray, std::shared_ptr<MenuNode> menu) {
    tray.menu = std::move(menu);
    // Null is a valid request and takes the menu off the icon.
    if (!tray.menu) return tray.icon->set_menu(nullptr);
    GtkWidget* shown = gtk_menu_new();
    tray.menu->show_in(GTK_MENU_SHELL(shown), nullptr);
    tray.icon->set_menu(reinterpret_cast<platform::NativeMenu*>(shown));
}

// An absent value succeeds without calling set, so the icon keeps the text it has.
std::expected<void, std::string> text_option(CoreCall& c, const json* value, std::string_view name,
                                             const std::function<void(const std::string&)>& set) {
    if (!value) return {};
    if (!value->is_string()) return std::unexpected(core_args::invalid(c.call, name, "a text"));
    set(value->get<std::string>());
    return {};
}

// Linux tray hosts open the menu on any click; the icon cannot keep it shut.
std::expected<void, std::string> left_click_option(CoreCall& c, const json* value, std::string_view name) {
    // Absent and true both pass and change nothing; false is rejected, so the page learns that it
    // cannot have this.
    if (!value) return {};
    if (!value->is_boolean()) return std::unexpected(core_args::invalid(c.call, name, "true or false"));
    if (!value->get<bool>()) return std::unexpected(std::string("a tray icon on Linux always opens its menu on a click"));
    return {};
}

std::expected<void, std::string> template_option(CoreCall& c, const json* value, std::string_view name) {
    // A template icon is drawn by macOS in the menu bar's colours; Linux
    // trays draw every icon as it is, so the choice changes nothing here.
    if (value && !value->is_boolean()) return std::unexpected(core_args::invalid(c.call, name, "true or false"));
    return {};
}

// The picture, menu, folder and switches are checked before the platform icon is made, so most bad
// options fail with nothing created. After that point a failure drops the local tray and its icon
// with it.
void create(CoreCall& c) {
    const json* options = core_args::find(c.call, "options");
    if (options && !options->is_object()) return c.call.reply.reject(core_args::invalid(c.call, "options", "an object"));
    const auto member = [&](std::string_view name) -> const json* {
        if (!options) return nullptr;
        auto it = options->find(name);
        return it == options->end() || it->is_null() ? nullptr : &*it;
    };
    auto tray = std::make_shared<TrayResource>();
    if (const json* id = member("id")) {
        if (!id->is_string() || id->get<std::string>().empty())
            return c.call.reply.reject(core_args::invalid(c.call, "options.id", "a non-empty text"));
        tray->id = id->get<std::string>();
    } else {
        tray->id = "qel-tray-" + std::to_string(c.menus.next_id++);
    }
    // An expired entry belongs to an icon whose resource is gone, so its id may be used again; the
    // entry is overwritten at the end.
    if (auto existing = c.menus.trays.find(tray->id); existing != c.menus.trays.end() && !existing->second.expired())
        return c.call.reply.reject("a tray icon with id \"" + tray->id + "\" exists already");

    std::shared_ptr<ImageResource> image;
    if (const json* icon = member("icon")) {
        auto named = image_named(c, icon);
        if (!named) return c.call.reply.reject(named.error());
        image = *named;
    }
    std::shared_ptr<MenuNode> menu;
    if (const json* rid = member("menu")) {
        // An id that is not a number, one that finds no menu node and a plain item that holds
        // nothing all lead to the same error.
        menu = rid->is_number_unsigned() ? c.call.resources->get<MenuNode>(rid->get<ResourceTable::Id>()) : nullptr;
        if (!menu || !menu->holds_items())
            return c.call.reply.reject(core_args::invalid(c.call, "options.menu", "the id of a Menu or a Submenu"));
    }
    std::optional<std::filesystem::path> folder;
    if (const json* path = member("tempDirPath")) {
        if (!path->is_string()) return c.call.reply.reject(core_args::invalid(c.call, "options.tempDirPath", "a text"));
        auto checked = icon_folder(path->get<std::string>());
        if (!checked) return c.call.reply.reject(checked.error());
        folder = *checked;
    }
    // The list holds finished results, so both checks have run before the loop starts; if both
    // failed, the left click is the one reported.
    for (auto check : {left_click_option(c, member("showMenuOnLeftClick"), "options.showMenuOnLeftClick"),
                       template_option(c, member("iconAsTemplate"), "options.iconAsTemplate")})
        if (!check) return c.call.reply.reject(check.error());

    auto icon = platform::create_tray_icon(tray->id, image ? pixels_of(*image) : application_icon(c.context));
    if (!icon) return c.call.reply.reject(icon.error());
    tray->icon = std::move(*icon);
    if (folder) {
        if (auto moved = tray->icon->set_icon_folder(*folder); !moved) return c.call.reply.reject(moved.error());
    }
    // Title and tooltip are both tried, in this order, before the loop reports the first failure.
    std::vector<std::expected<void, std::string>> set = {
        text_option(c, member("title"), "options.title", [&](const std::string& t) { tray->icon->set_title(t); }),
        text_option(c, member("tooltip"), "options.tooltip", [&](const std::string& t) { tray->icon->set_tooltip(t); }),
    };
    for (const auto& done : set)
        if (!done) return c.call.reply.reject(done.error());
    if (menu) show_menu(*tray, menu);
    // Entered last, so a failed call leaves neither a rid nor an id behind. The table gets the
    // owning pointer, trays a weak one.
    tray->rid = c.call.resources->add(tray);
    c.menus.trays[tray->id] = tray;
    c.call.reply.resolve(describe(*tray, tray->rid));
}

// Gives null for an unknown id, a closed resource and a removed icon. The last two also erase
// their stale entry, so the map is tidied as ids are looked up. The returned pointer keeps the
// tray alive during the command.
std::shared_ptr<TrayResource> live_tray(CoreCall& c, const std::string& id) {
    auto it = c.menus.trays.find(id);
    if (it == c.menus.trays.end()) return nullptr;
    auto tray = it->second.lock();
    if (!tray || !tray->icon) {
        c.menus.trays.erase(it);
        return nullptr;
    }
    return tray;
}

// A missing icon is an error for remove_by_id, but get_by_id answers it with null.
void by_id(CoreCall& c) {
    auto id = core_args::text(c.call, "id");
    if (!id) return c.call.reply.reject(id.error());
    auto tray = live_tray(c, *id);
    if (c.command == "remove_by_id") {
        if (!tray) return c.call.reply.reject("no tray icon with id \"" + *id + "\"");
        // The object stays in its page's table with a null icon, so later commands by rid are told
        // that it was removed. The icon goes before its menu, so it is not left showing a menu
        // whose node is gone.
        tray->icon.reset();
        tray->menu.reset();
        c.menus.trays.erase(*id);
        return c.call.reply.resolve(nullptr);
    }
    if (!tray) return c.call.reply.resolve(nullptr);
    c.call.reply.resolve(describe(*tray, tray->rid));
}

// Relies on run_tray_command having ruled out a null icon. The final else serves set_visible, so a
// new name in on_icon needs its own branch before it.
void tray_command(CoreCall& c, TrayResource& tray) {
    const std::string_view command = c.command;
    const Reply& reply = c.call.reply;
    const auto done = [&](const std::expected<void, std::string>& outcome) {
        if (outcome) reply.resolve(nullptr);
        else reply.reject(outcome.error());
    };
    if (command == "set_icon" || command == "set_icon_with_as_template") {
        if (command == "set_icon_with_as_template") {
            if (auto hint = template_option(c, core_args::find(c.call, "asTemplate"), "asTemplate"); !hint)
                return reply.reject(hint.error());
        }
        const json* rid = core_args::find(c.call, "icon");
        // Leaving the icon out brings back the application's picture; it does not empty the tray.
        if (!rid) return done(tray.icon->set_icon(application_icon(c.context)));
        auto image = image_named(c, rid);
        if (!image) return reply.reject(image.error());
        done(tray.icon->set_icon(pixels_of(**image)));
    } else if (command == "set_icon_as_template") {
        reply.reject("template icons are only available on macOS");
    } else if (command == "set_menu") {
        std::shared_ptr<MenuNode> menu;
        // Asked first because leaving the menu out is allowed: menu then stays null and show_menu
        // takes the old one off.
        if (core_args::find(c.call, "menu")) {
            menu = resource_named<MenuNode>(c, "menu", "menu");
            if (!menu) return;
            if (!menu->holds_items()) return reply.reject("a tray icon's menu must be a Menu or a Submenu");
        }
        show_menu(tray, std::move(menu));
        reply.resolve(nullptr);
    } else if (command == "set_show_menu_on_left_click") {
        const json* value = core_args::find(c.call, "onLeft");
        // left_click_option lets an absent value pass, which suits the options of create but not a
        // command whose whole purpose is this value.
        if (!value) return reply.reject(core_args::invalid(c.call, "onLeft", "true or false"));
        done(left_click_option(c, value, "onLeft"));
    } else if (command == "set_temp_dir_path") {
        auto path = core_args::optional_text(c.call, "path");
        if (!path) return reply.reject(path.error());
        // Without a path the icon files go back to the temporary folder. icon_folder is skipped,
        // as this is one of the folders it allows.
        if (!*path) return done(tray.icon->set_icon_folder(std::filesystem::path(g_get_tmp_dir())));
        auto folder = icon_folder(**path);
        if (!folder) return reply.reject(folder.error());
        done(tray.icon->set_icon_folder(*folder));
    } else if (command == "set_title" || command == "set_tooltip") {
        // An absent text becomes "", so leaving it out clears the title or tooltip.
        auto text = core_args::optional_text(c.call, command == "set_title" ? "title" : "tooltip");
        if (!text) return reply.reject(text.error());
        if (command == "set_title") tray.icon->set_title(text->value_or(""));
        else tray.icon->set_tooltip(text->value_or(""));
        reply.resolve(nullptr);
    } else {  // set_visible
        const json* visible = core_args::find(c.call, "visible");
        if (!visible || !visible->is_boolean())
            return reply.reject(core_args::invalid(c.call, "visible", "true or false"));
        tray.icon->set_visible(visible->get<bool>());
        reply.resolve(nullptr);
    }
}

}  // namespace

// False means that this is no tray command and nothing was replied; true covers rejections too.
bool run_tray_command(CoreCall& c) {
    static const std::set<std::string_view> on_icon = {
        "set_icon", "set_icon_as_template", "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
        "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"};
    const std::string_view command = c.command;
    if (command != "new" && command != "get_by_id" && command != "remove_by_id" && !on_icon.contains(command))
        return false;
    // Tested once here, since the handlers use c.call.resources without looking.
    if (!c.call.resources) {
        c.call.reply.reject("the page has no resource table");
        return true;
    }
    if (command == "new") return create(c), true;
    if (command == "get_by_id" || command == "remove_by_id") return by_id(c), true;
    auto tray = resource_named<TrayResource>(c, "rid", "tray icon");
    if (!tray) return true;
    // A removed icon can still be found by its rid until the page closes it, so the null icon must
    // be caught before tray_command uses it.
    if (!tray->icon) return c.call.reply.reject("the tray icon \"" + tray->id + "\" was removed"), true;
    tray_command(c, *tray);
    return true;
}

}  // namespace qel

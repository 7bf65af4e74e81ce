// Menus: the page builds menus and items as resources, shows a menu as a
// window's menu bar or as a pop-up, and hears activated items as the menu
// event. The menus of the macOS application object have no counterpart here.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <set>

#include "shell/core/core_args.h"
#include "shell/core/core_commands.h"
#include "shell/core/page_delivery.h"

namespace qel {
namespace {

using nlohmann::json;

// Handlers here check a page's menu call, turn it into MenuNode trees held in the caller's
// resource table, and answer through c.call.reply. run_menu_command picks the handler: creation
// goes through new_node, which checks the options before adopt gives the node its rid, while the
// other commands look up an existing node first. To be seen, a tree is handed to show_in with a
// GTK menu shell, either a bar recorded on the window under the key below or a fresh pop-up.
// Activations come back later through the callback from activation_sink.
constexpr const char* kMenuBarKey = "qel-menu-bar";
// The accelerator group outlasts a single bar: it is made once for a window and used again when
// another menu takes the bar's place.
constexpr const char* kAcceleratorsKey = "qel-menu-accelerators";

// The editing command runs in the page's view, so it acts on what is focused or selected there. A
// new PredefinedAction needs its own case, since command starts as null and is handed to WebKit
// after the switch.
void run_editing_action(WebKitWebView* view, PredefinedAction action) {
    const char* command = nullptr;
    switch (action) {
        case PredefinedAction::undo: command = WEBKIT_EDITING_COMMAND_UNDO; break;
        case PredefinedAction::redo: command = WEBKIT_EDITING_COMMAND_REDO; break;
        case PredefinedAction::cut: command = WEBKIT_EDITING_COMMAND_CUT; break;
        case PredefinedAction::copy: command = WEBKIT_EDITING_COMMAND_COPY; break;
        case PredefinedAction::paste: command = WEBKIT_EDITING_COMMAND_PASTE; break;
        case PredefinedAction::select_all: command = WEBKIT_EDITING_COMMAND_SELECT_ALL; break;
        // A separator has no command to run, so it leaves before the call that needs one.
        case PredefinedAction::separator: return;
    }
    webkit_web_view_execute_editing_command(view, command);
}

// Where activations go: a predefined item acts on its window's page, any
// other item is reported to that page's listeners of the menu event.
MenuActivated activation_sink(CoreCall& c) {
    // Keeps the addresses of the window and listener tables instead of c, because an activation
    // comes long after this call has ended. Both tables must therefore outlive the nodes made with
    // this callback.
    return [windows = &c.windows, listeners = &c.listeners](const MenuNode& item) {
        // Looked up at each activation, so an item whose owner window has closed does nothing. The
        // owner is the window whose page made the item, not the one whose bar was clicked: if A
        // made a menu that is also shown in B, a click in B goes to A.
        const ShellWindow* window = windows->find(item.owner_window());
        if (!window) return;
        // Predefined items end here, so the page gets no menu event for them.
        if (item.kind() == MenuKind::predefined) return run_editing_action(window->view, item.action);
        if (!listeners->listens(window->label, kMenuEvent)) return;
        json payload = {{"id", item.id()}, {"rid", item.rid}};
        // Other kinds leave the member out rather than send false: a check item gives {"id":
        // "wrap", "rid": 7, "checked": true}, a plain one just id and rid.
        if (item.kind() == MenuKind::check) payload["checked"] = item.checked();
        deliver_page_event(window->view, kMenuEvent, payload);
    };
}

// The text and keys are starting values: new_node applies them first, and the page's own text or
// accelerator then takes their place.
struct Predefined {
    PredefinedAction action;
    const char* text;
    const char* accelerator;  // shown only: the web view has these keys itself
};

// Built on first use. The keys are the names the page sends as options.item, and the map's sorting
// also sets the order in which new_node lists them in its error: Copy, Cut, Paste, Redo,
// SelectAll, Separator, Undo.
const std::map<std::string_view, Predefined>& predefined_items() {
    static const std::map<std::string_view, Predefined> table = {
        {"Separator", {PredefinedAction::separator, "", nullptr}},
        {"Undo", {PredefinedAction::undo, "Undo", "Ctrl+Z"}},
        {"Redo", {PredefinedAction::redo, "Redo", "Ctrl+Shift+Z"}},
        {"Cut", {PredefinedAction::cut, "Cut", "Ctrl+X"}},
        {"Copy", {PredefinedAction::copy, "Copy", "Ctrl+C"}},
        {"Paste", {PredefinedAction::paste, "Paste", "Ctrl+V"}},
        {"SelectAll", {PredefinedAction::select_all, "Select All", "Ctrl+A"}},
    };
    return table;
}

// Callers return on null without a reply of their own, so the answer for a bad id is left to
// resource_named.
std::shared_ptr<MenuNode> menu_node_named(CoreCall& c, std::string_view name) {
    return resource_named<MenuNode>(c, name, "menu or menu item");
}

// The id is written back into the node because describe, the menu event and the error texts read
// it from there.
std::shared_ptr<MenuNode> adopt(CoreCall& c, std::shared_ptr<MenuNode> node) {
    node->rid = c.call.resources->add(node);
    return node;
}

// A null node becomes JSON null, which lets get and remove_at answer "nothing there" without an
// error.
json describe(const std::shared_ptr<MenuNode>& node) {
    if (!node) return nullptr;
    return {{"rid", node->rid}, {"id", node->id()}, {"kind", menu_kind_name(node->kind())}};
}

// Compares against menu_kind_name, so the spelling of the kinds lives in one place. The match is
// exact, case included, and a new MenuKind must join this list before the page can create it.
std::optional<MenuKind> kind_named(std::string_view name) {
    for (MenuKind kind : {MenuKind::menu, MenuKind::submenu, MenuKind::item, MenuKind::check, MenuKind::icon,
                          MenuKind::predefined})
        if (menu_kind_name(kind) == name) return kind;
    return std::nullopt;
}

// Reads a member of the "options" object; absent members keep the default.
struct Options {
    // Borrowed from the call or from a local of the caller; null when no options were sent.
    const json* value = nullptr;
    // A JSON null counts as absent, so {"text": null} works like {}. The result points into the
    // options object and is valid as long as that object is.
    const json* member(std::string_view name) const {
        if (!value) return nullptr;
        auto it = value->find(name);
        return it == value->end() || it->is_null() ? nullptr : &*it;
    }
};

// Resolves the whole list before anything is inserted, so one bad id fails the call with no item
// attached: [4, 9] without a node 9 gives "no menu item with id 9". An absent list yields an empty
// vector, which new_node accepts and add_items refuses.
std::expected<std::vector<std::shared_ptr<MenuNode>>, std::string> items_named(CoreCall& c, const json* list,
                                                                               std::string_view name) {
    std::vector<std::shared_ptr<MenuNode>> items;
    if (!list) return items;
    const auto wrong = [&] { return std::unexpected(core_args::invalid(c.call, name, "a list of menu item ids")); };
    if (!list->is_array()) return wrong();
    for (const json& rid : *list) {
        // Negative and fractional numbers stop here, before they could be converted into some
        // other id.
        if (!rid.is_number_unsigned()) return wrong();
        auto item = c.call.resources->get<MenuNode>(rid.get<ResourceTable::Id>());
        if (!item) return std::unexpected("no menu item with id " + rid.dump());
        items.push_back(std::move(item));
    }
    return items;
}

// Success with a null pointer means that no icon was named. Callers pass that null on to set_icon,
// so they must tell it apart from the error case.
std::expected<std::shared_ptr<ImageResource>, std::string> image_of(CoreCall& c, const json* rid) {
    if (!rid) return nullptr;
    if (!rid->is_number_unsigned()) return std::unexpected(core_args::invalid(c.call, "icon", "an image id"));
    auto image = c.call.resources->get<ImageResource>(rid->get<ResourceTable::Id>());
    if (!image) return std::unexpected("no image with id " + rid->dump());
    return image;
}

// The text and its parsed form change together, both set or both emptied. Parsing comes before the
// node is touched, so a text that does not parse leaves the former accelerator in place.
std::expected<void, std::string> apply_accelerator(MenuNode& node, std::optional<std::string> text) {
    if (!text) {
        node.set_accelerator(std::nullopt, std::nullopt);
        return {};
    }
    auto accelerator = parse_menu_accelerator(*text);
    if (!accelerator) return std::unexpected(accelerator.error());
    node.set_accelerator(std::move(text), *accelerator);
    return {};
}

// Stops at the first bad option. The order matters: predefined defaults go in first so that the
// page's text and accelerator can replace them, and adopt comes last, so a node that fails halfway
// is dropped without ever having had a rid.
std::expected<std::shared_ptr<MenuNode>, std::string> new_node(CoreCall& c, MenuKind kind, const Options& options) {
    std::string id;
    // The page's id is taken as it is, with no test here for duplicates; the rid is what tells two
    // nodes apart.
    if (const json* given = options.member("id")) {
        if (!given->is_string()) return std::unexpected(core_args::invalid(c.call, "options.id", "a text"));
        id = given->get<std::string>();
    } else {
        // The counter is shared with the tray icons, so the numbers may have gaps: qel-menu-4,
        // then qel-tray-5, then qel-menu-6.
        id = "qel-menu-" + std::to_string(c.menus.next_id++);
    }
    auto node = std::make_shared<MenuNode>(kind, id, calling_label(c.call), activation_sink(c));
    if (kind == MenuKind::predefined) {
        const json* item = options.member("item");
        // A missing item, one that is not a text and an unknown name all become end(), so the one
        // error below covers the three cases.
        auto found = item && item->is_string() ? predefined_items().find(item->get<std::string>())
                                               : predefined_items().end();
        if (found == predefined_items().end()) {
            std::string names;
            for (const auto& [name, p] : predefined_items()) names += (names.empty() ? "" : ", ") + std::string(name);
            return std::unexpected(core_args::invalid(c.call, "options.item", "one of " + names));
        }
        node->action = found->second.action;
        node->set_text(found->second.text);
        // The separator's null must not reach apply_accelerator, where it would be turned into a
        // std::string. The other keys pass through the same parser as the page's own.
        if (found->second.accelerator) {
            if (auto shown = apply_accelerator(*node, found->second.accelerator); !shown) return std::unexpected(shown.error());
        }
    }
    // Coming after the defaults, {"item": "Copy", "text": "Duplicate"} gives an item labelled
    // Duplicate that still runs the copy command.
    if (const json* text = options.member("text")) {
        if (!text->is_string()) return std::unexpected(core_args::invalid(c.call, "options.text", "a text"));
        node->set_text(text->get<std::string>());
    }
    if (const json* enabled = options.member("enabled")) {
        if (!enabled->is_boolean()) return std::unexpected(core_args::invalid(c.call, "options.enabled", "true or false"));
        node->set_enabled(enabled->get<bool>());
    }
    if (const json* checked = options.member("checked")) {
        if (!checked->is_boolean()) return std::unexpected(core_args::invalid(c.call, "options.checked", "true or false"));
        node->set_checked(checked->get<bool>());
    }
    if (const json* accelerator = options.member("accelerator")) {
        if (!accelerator->is_string())
            return std::unexpected(core_args::invalid(c.call, "options.accelerator", "a text"));
        if (auto set = apply_accelerator(*node, accelerator->get<std::string>()); !set) return std::unexpected(set.error());
    }
    // On other kinds options.icon is not looked at, so it is ignored there without an error.
    if (kind == MenuKind::icon) {
        auto icon = image_of(c, options.member("icon"));
        if (!icon) return std::unexpected(icon.error());
        node->set_icon(*icon);
    }
    auto items = items_named(c, options.member("items"), "options.items");
    if (!items) return std::unexpected(items.error());
    // An empty list skips insert, so it passes for kinds that hold no items too; with items in it,
    // the decision is left to insert.
    if (!items->empty()) {
        if (auto added = node->insert(*items, 0); !added) return std::unexpected(added.error());
    }
    return adopt(c, node);
}

// A missing kind and an unknown one get the same error. Options may be absent as a whole: each
// member then keeps its default, though a Predefined still fails for want of options.item.
void create(CoreCall& c) {
    auto kind_text = core_args::text(c.call, "kind");
    auto kind = kind_text ? kind_named(*kind_text) : std::nullopt;
    if (!kind)
        return c.call.reply.reject(
            core_args::invalid(c.call, "kind", "Menu, Submenu, MenuItem, Check, Icon or Predefined"));
    const json* options = core_args::find(c.call, "options");
    if (options && !options->is_object()) return c.call.reply.reject(core_args::invalid(c.call, "options", "an object"));
    auto node = new_node(c, *kind, Options{options});
    if (!node) return c.call.reply.reject(node.error());
    c.call.reply.resolve(describe(*node));
}

// The shell's default menu: an Edit menu whose items act on the page.
void create_default(CoreCall& c) {
    // Each node gets its own rid in the caller's table: eight items with the two separators, then
    // the Edit submenu and the menu, ten in all. The reply names just the menu; the page reaches
    // the others through items or get.
    std::vector<std::shared_ptr<MenuNode>> edit_items;
    for (const char* name : {"Undo", "Redo", "Separator", "Cut", "Copy", "Paste", "Separator", "SelectAll"}) {
        // Has to be a named variable that outlives new_node, because Options keeps just a pointer
        // to it.
        const json options = {{"item", name}};
        auto item = new_node(c, MenuKind::predefined, Options{&options});
        if (!item) return c.call.reply.reject(item.error());
        edit_items.push_back(*item);
    }
    const json no_options = json::object();
    auto edit = new_node(c, MenuKind::submenu, Options{&no_options});
    auto menu = new_node(c, MenuKind::menu, Options{&no_options});
    if (!edit || !menu) return c.call.reply.reject("the default menu could not be made");
    (*edit)->set_text("Edit");
    (void)(*edit)->insert(edit_items, 0);
    (void)(*menu)->insert({*edit}, 0);
    c.call.reply.resolve(describe(*menu));
}

// Checks that the number is there and unsigned. Whether it fits the menu's length is for MenuNode
// to decide.
std::expected<std::size_t, std::string> position_of(CoreCall& c) {
    auto position = core_args::unsigned_number(c.call, "position");
    if (!position) return std::unexpected(position.error());
    return *position;
}

// Append, prepend and insert differ in the position alone: with three items in the menu, append
// uses 3, prepend keeps the initial 0 and insert takes the page's number.
void add_items(CoreCall& c, MenuNode& menu) {
    auto items = items_named(c, core_args::find(c.call, "items"), "items");
    if (!items) return c.call.reply.reject(items.error());
    // items_named reports an absent list as empty, so this is where a call without items is
    // refused.
    if (items->empty()) return c.call.reply.reject(core_args::invalid(c.call, "items", "a list of menu item ids"));
    std::size_t position = 0;
    if (c.command == "append") {
        position = menu.children().size();
    } else if (c.command == "insert") {
        auto at = position_of(c);
        if (!at) return c.call.reply.reject(at.error());
        position = *at;
    }
    auto added = menu.insert(*items, position);
    if (!added) return c.call.reply.reject(added.error());
    c.call.reply.resolve(nullptr);
}

// Finds the item by its own rid, passed as "item", and detaches it from this menu. The resource
// table is not touched, so the item keeps its rid and can be added elsewhere or closed later.
void remove(CoreCall& c, MenuNode& menu) {
    auto item = menu_node_named(c, "item");
    if (!item) return;
    if (!menu.remove(*item)) return c.call.reply.reject("the menu does not hold the item " + std::to_string(item->rid));
    c.call.reply.resolve(nullptr);
}

// Answers with a description of the child taken out, so the page learns its rid and can go on
// using it.
void remove_at(CoreCall& c, MenuNode& menu) {
    auto at = position_of(c);
    if (!at) return c.call.reply.reject(at.error());
    c.call.reply.resolve(describe(menu.remove_at(*at)));
}

// Lists direct children in the order of children(). A submenu is one entry, and its own items need
// a further call with its rid; an empty menu gives [].
void list_items(CoreCall& c, const MenuNode& menu) {
    json list = json::array();
    for (const auto& child : menu.children()) list.push_back(describe(child));
    c.call.reply.resolve(list);
}

// An id that is not found is answered with null and is no error; a missing id argument is.
void get_item(CoreCall& c, const MenuNode& menu) {
    auto id = core_args::text(c.call, "id");
    if (!id) return c.call.reply.reject(id.error());
    c.call.reply.resolve(describe(menu.find(*id)));
}

// Replaces the window's bar in a fixed order: the room is checked first, so a refusal leaves the
// old bar standing, then the old bar goes, the new one is recorded and filled, and last the node
// is stored for as long as its bar is in use.
std::expected<void, std::string> show_as_window_menu(MenuAndTray& menus, const ShellWindow& window,
                                                     std::shared_ptr<MenuNode> menu) {
    // The shell puts each window's web view in a vertical box that leaves
    // room for a menu bar above it.
    GtkWidget* box = gtk_bin_get_child(GTK_BIN(window.window));
    if (!box || !GTK_IS_BOX(box)) return std::unexpected("window \"" + window.label + "\" has no room for a menu");
    GObject* object = G_OBJECT(window.window);
    // Destroying the old bar runs the destroy handler connected below, which empties the key
    // before the new bar is entered.
    if (auto* old = static_cast<GtkWidget*>(g_object_get_data(object, kMenuBarKey))) gtk_widget_destroy(old);
    auto* accelerators = static_cast<GtkAccelGroup*>(g_object_get_data(object, kAcceleratorsKey));
    // gtk_window_add_accel_group takes its own reference; the one from gtk_accel_group_new passes
    // to the window's data and is released along with it.
    if (!accelerators) {
        accelerators = gtk_accel_group_new();
        gtk_window_add_accel_group(window.window, accelerators);
        g_object_set_data_full(object, kAcceleratorsKey, accelerators, g_object_unref);
    }
    GtkWidget* bar = gtk_menu_bar_new();
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
    // pack_start places the bar after the children already in the box, so it must be moved to
    // index 0 to stand above the web view.
    gtk_box_reorder_child(GTK_BOX(box), bar, 0);
    // Stored without a reference, since the box owns the bar. The handler below has to clear the
    // pointer when the bar dies, or the next call would destroy a dead widget. Its comparison with
    // self keeps an older bar from wiping the entry of its successor.
    g_object_set_data(object, kMenuBarKey, bar);
    g_signal_connect(bar, "destroy", G_CALLBACK(+[](GtkWidget* self, gpointer w) {
                         if (g_object_get_data(G_OBJECT(w), kMenuBarKey) == self)
                             g_object_set_data(G_OBJECT(w), kMenuBarKey, nullptr);
                     }),
                     window.window);
    menu->show_in(GTK_MENU_SHELL(bar), accelerators);
    // Comes after show_in so that it also reaches the items just put into the bar.
    gtk_widget_show_all(bar);
    // This share keeps the tree alive even if the page closes its rid. The assignment drops the
    // window's former menu, whose bar is already gone by now.
    menus.window_menus[window.label] = std::move(menu);
    return {};
}

// Changes the target window alone. When target_window gives null, the reply has been left to it.
void set_as_window_menu(CoreCall& c, std::shared_ptr<MenuNode> menu) {
    const ShellWindow* window = target_window(c);
    if (!window) return;
    auto shown = show_as_window_menu(c.menus, *window, std::move(menu));
    if (!shown) return c.call.reply.reject(shown.error());
    c.call.reply.resolve(nullptr);
}

// Linux has no menu bar of the application as a whole: its menu is the menu
// of every window.
void set_as_app_menu(CoreCall& c, const std::shared_ptr<MenuNode>& menu) {
    // Each window gets a bar of its own made from the same shared node, and the loop covers the
    // windows that exist now. It stops at the first one without room, so those before it already
    // show the new menu when the call is rejected.
    for (const std::string& label : c.windows.labels()) {
        auto shown = show_as_window_menu(c.menus, *c.windows.find(label), menu);
        if (!shown) return c.call.reply.reject(shown.error());
    }
    c.call.reply.resolve(nullptr);
}

// At {x, y} in the web view's logical pixels, else at the pointer.
void popup(CoreCall& c, const std::shared_ptr<MenuNode>& menu) {
    const ShellWindow* window = target_window(c);
    if (!window) return;
    // GTK places a menu against a rectangle, so a point is given as one of 1 by 1. Without a
    // position and without a pointer device, x and y stay 0, the view's top left corner.
    GdkRectangle at{0, 0, 1, 1};
    GtkWidget* view = GTK_WIDGET(window->view);
    // Null until the view is realized, and both kinds of position below are relative to this
    // surface.
    GdkWindow* surface = gtk_widget_get_window(view);
    if (!surface) return c.call.reply.reject("window \"" + window->label + "\" is not shown");
    if (const json* position = core_args::find(c.call, "at")) {
        // contains must come before the reads, because [] on a const json requires the key to
        // exist.
        if (!position->is_object() || !position->contains("x") || !position->contains("y") ||
            !(*position)["x"].is_number() || !(*position)["y"].is_number())
            return c.call.reply.reject(core_args::invalid(c.call, "at", "an object with the numbers x and y"));
        // The fraction is cut off, so 12.9 becomes 12. No scaling is needed, as GDK 3 also counts
        // in logical pixels.
        at.x = static_cast<int>((*position)["x"].get<double>());
        at.y = static_cast<int>((*position)["y"].get<double>());
    } else {
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(view)));
        if (pointer) gdk_window_get_device_position(surface, pointer, &at.x, &at.y, nullptr);
    }
    GtkWidget* shown = gtk_menu_new();
    gtk_menu_attach_to_widget(GTK_MENU(shown), view, nullptr);
    // The pop-up keeps its menu alive while it exists.
    g_object_set_data_full(G_OBJECT(shown), "qel-menu-node", new std::shared_ptr<MenuNode>(menu),
                           [](gpointer p) { delete static_cast<std::shared_ptr<MenuNode>*>(p); });
    // Closed is done with: it goes once the activated item has been handled.
    g_signal_connect(shown, "deactivate", G_CALLBACK(+[](GtkMenuShell* self, gpointer) {
                         // GTK closes a menu before it activates the chosen item, so destroying it
                         // right here would take the item away too early. The idle source holds
                         // its own reference, which keeps the pointer valid even if something else
                         // destroys the menu first.
                         g_idle_add_full(G_PRIORITY_DEFAULT_IDLE,
                                         +[](gpointer w) {
                                             gtk_widget_destroy(GTK_WIDGET(w));
                                             return G_SOURCE_REMOVE;
                                         },
                                         g_object_ref(self), g_object_unref);
                     }),
                     nullptr);
    // Null means no accelerator group: the pop-up's keys are not bound to the window.
    menu->show_in(GTK_MENU_SHELL(shown), nullptr);
    gtk_menu_popup_at_rect(GTK_MENU(shown), surface, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
    // Says that the pop-up was opened; a choice made in it arrives later as a menu event.
    c.call.reply.resolve(nullptr);
}

// On false the call has already been rejected. check_kind and check_holds_items work the same way.
bool check_text_item(CoreCall& c, const MenuNode& node) {
    if (node.has_text()) return true;
    c.call.reply.reject(std::string("a ") + std::string(menu_kind_name(node.kind())) + " has no text");
    return false;
}

// The plural in what goes into the error text, as in "only check items have this".
bool check_kind(CoreCall& c, const MenuNode& node, MenuKind kind, const char* what) {
    if (node.kind() == kind) return true;
    c.call.reply.reject(std::string("only ") + what + " have this; the item is a " +
                        std::string(menu_kind_name(node.kind())));
    return false;
}

// Takes the setter as a callback so that set_enabled and set_checked share one test and one reply.
// The value must be a real boolean: 1 and "true" are refused.
void set_flag(CoreCall& c, std::string_view name, const std::function<void(bool)>& set) {
    const json* value = core_args::find(c.call, name);
    if (!value || !value->is_boolean()) return c.call.reply.reject(core_args::invalid(c.call, name, "true or false"));
    set(value->get<bool>());
    c.call.reply.resolve(nullptr);
}

// Each branch tests that the node's kind has the property before using it. The final else takes
// whatever is left, so a name added to the item set in run_menu_command needs its own branch ahead
// of it.
void item_command(CoreCall& c, const std::shared_ptr<MenuNode>& node) {
    const std::string_view command = c.command;
    const Reply& reply = c.call.reply;
    if (command == "text") {
        if (check_text_item(c, *node)) reply.resolve(node->text());
    } else if (command == "set_text") {
        auto text = core_args::text(c.call, "text");
        if (!text) return reply.reject(text.error());
        if (!check_text_item(c, *node)) return;
        node->set_text(*text);
        reply.resolve(nullptr);
    } else if (command == "is_enabled") {
        if (check_text_item(c, *node)) reply.resolve(node->enabled());
    } else if (command == "set_enabled") {
        if (check_text_item(c, *node)) set_flag(c, "enabled", [&](bool v) { node->set_enabled(v); });
    } else if (command == "is_checked") {
        if (check_kind(c, *node, MenuKind::check, "check items")) reply.resolve(node->checked());
    } else if (command == "set_checked") {
        if (check_kind(c, *node, MenuKind::check, "check items"))
            set_flag(c, "checked", [&](bool v) { node->set_checked(v); });
    } else if (command == "set_icon") {
        if (!check_kind(c, *node, MenuKind::icon, "icon items")) return;
        auto icon = image_of(c, core_args::find(c.call, "icon"));
        if (!icon) return reply.reject(icon.error());
        node->set_icon(*icon);
        reply.resolve(nullptr);
    } else {  // set_accelerator
        if (!check_text_item(c, *node) || node->kind() == MenuKind::submenu)
            return reply.reject("only items that can be activated have an accelerator");
        // There are two levels: the outer one fails for a bad argument, while an empty inner one
        // means none was given and makes apply_accelerator clear the keys.
        auto text = core_args::optional_text(c.call, "accelerator");
        if (!text) return reply.reject(text.error());
        auto set = apply_accelerator(*node, *text);
        if (!set) return reply.reject(set.error());
        reply.resolve(nullptr);
    }
}

// Stands before the structure commands, so their handlers need not test the kind themselves.
bool check_holds_items(CoreCall& c, const MenuNode& node) {
    if (node.holds_items()) return true;
    c.call.reply.reject(std::string("a ") + std::string(menu_kind_name(node.kind())) + " holds no items");
    return false;
}

}  // namespace

// False means that the command is not one of these and nothing was replied. True means it was
// dealt with here, rejections included.
bool run_menu_command(CoreCall& c) {
    const std::string_view command = c.command;
    // The help and windows menus belong to the macOS application object.
    if (command == "set_as_help_menu_for_nsapp" || command == "set_as_windows_menu_for_nsapp") {
        c.call.reply.reject(std::string(command) + " is only available on macOS");
        return true;
    }
    // These commands need a node that can hold items, those in the next set do not. A new command
    // must be entered in one of the two, or it counts as unknown.
    static const std::set<std::string_view> structure = {"append", "prepend", "insert", "remove", "remove_at",
                                                         "items", "get", "popup", "set_as_app_menu",
                                                         "set_as_window_menu"};
    static const std::set<std::string_view> item = {"text", "set_text", "is_enabled", "set_enabled", "is_checked",
                                                    "set_checked", "set_icon", "set_accelerator"};
    const bool known = command == "new" || command == "create_default" || structure.contains(command) ||
                       item.contains(command);
    if (!known) return false;
    // Tested once for all handlers, which use c.call.resources without looking.
    if (!c.call.resources) {
        c.call.reply.reject("the page has no resource table");
        return true;
    }
    // The handlers return nothing, so the comma supplies the true. These two come before the
    // lookup because they carry no rid.
    if (command == "new") return create(c), true;
    if (command == "create_default") return create_default(c), true;
    auto node = menu_node_named(c, "rid");
    if (!node) return true;
    if (item.contains(command)) return item_command(c, node), true;
    if (!check_holds_items(c, *node)) return true;
    // The handlers that show the menu get the shared pointer, not a reference, because the menu
    // has to stay alive after this call.
    if (command == "append" || command == "prepend" || command == "insert") add_items(c, *node);
    else if (command == "remove") remove(c, *node);
    else if (command == "remove_at") remove_at(c, *node);
    else if (command == "items") list_items(c, *node);
    else if (command == "get") get_item(c, *node);
    else if (command == "popup") popup(c, node);
    else if (command == "set_as_app_menu") set_as_app_menu(c, node);
    else set_as_window_menu(c, node);
    return true;
}

}  // namespace qel

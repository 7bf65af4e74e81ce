// Menus and tray icons in a real WebKitGTK web view under the X display,
// built by the page through the real bridge. The tray icon registers on a
// private session bus with a stand-in StatusNotifier watcher, which then
// reads the icon and its menu over D-Bus as a desktop's tray host does.

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <webkit2/webkit2.h>

#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shell/run_shell.h"
#include "tests/shell/web_view_driver.h"

namespace qel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

const testing::PrivateHome* private_home = nullptr;  // made in main()
// A connection apart from the process's shared session connection. It gives the watcher its own
// unique bus name, as a separate program would have.
GDBusConnection* watcher_bus = nullptr;              // the stand-in watcher's connection

// What the stand-in watcher heard: the unique name and the path of each item.
struct Registration {
    // Taken from the message itself, because the item passes only its object path as the argument.
    // Calls back to the item need both.
    std::string sender;
    std::string path;
};
// Filled by the watcher's method handler while the main loop runs. The newest entry is last, which
// is why the tray test takes back().
std::vector<Registration> registrations;

// GDBus checks incoming calls against this description, so a method or property that is not listed
// here is refused before it reaches the handlers in start_watcher().
const char* kWatcherXml =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "</interface></node>";

void start_watcher(const std::string& address) {
    GError* error = nullptr;
    // The message bus flag makes the connection introduce itself to the daemon and receive a
    // unique name. Without it the connection could neither own a name nor be told apart as a
    // sender.
    watcher_bus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    ASSERT_TRUE(watcher_bus) << error->message;
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    // The handlers are lambdas without captures, since only those convert to the C function
    // pointers GDBus takes. They reach the test's state through the globals.
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method, GVariant* params,
           GDBusMethodInvocation* invocation, gpointer) {
            if (std::string_view(method) == "RegisterStatusNotifierItem") {
                const gchar* service = nullptr;
                // "&s" borrows the text from `params`; push_back then copies it into a
                // std::string, so the entry outlives the call.
                g_variant_get(params, "(&s)", &service);
                registrations.push_back({sender, service});
            }
            // Host registrations are answered here too. A call left without a reply would keep its
            // caller waiting until the timeout.
            g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
           gpointer) -> GVariant* {
            const std::string_view name(property);
            // Says that a tray host is present; the test plays that part itself through
            // bus_call().
            if (name == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
            if (name == "ProtocolVersion") return g_variant_new_int32(0);
            // What remains is the list of items, which is answered as empty. The test reads
            // `registrations` instead.
            return g_variant_new_strv(nullptr, 0);
        },
        nullptr, {}};
    // The object is registered before the name is requested, so whoever sees the name appear finds
    // the object already answering.
    ASSERT_NE(g_dbus_connection_register_object(watcher_bus, "/StatusNotifierWatcher", info->interfaces[0], &vtable,
                                                nullptr, nullptr, &error),
              0u);
    // The registration holds its own reference to the interface description, so this one can go.
    g_dbus_node_info_unref(info);
    // A blocking call works here because the daemon is another process. bus_call() cannot block
    // like this, as the objects it calls are served by this process's own main loop.
    GVariant* owned = g_dbus_connection_call_sync(
        watcher_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr, &error);
    ASSERT_TRUE(owned) << error->message;
    g_variant_unref(owned);
}

// A call from the watcher's side, answered while the main loop runs (the
// item's objects are served on it).
GVariant* bus_call(const std::string& dest, const std::string& path, const char* iface, const char* method,
                   GVariant* params) {
    struct Outcome {
        bool done = false;
        GVariant* value = nullptr;
    } outcome;
    // The call takes over the floating `params`, so callers need not release them. The reply
    // belongs to the caller.
    g_dbus_connection_call(
        watcher_bus, dest.c_str(), path.c_str(), iface, method, params, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* out = static_cast<Outcome*>(data);
            // With no error pointer, a failed call or a timeout simply gives null, which callers
            // have to expect.
            out->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
            out->done = true;
        },
        &outcome);
    // The callback writes into `outcome` on this stack frame, so it must have run before the
    // function returns. The call gives up after 5 s and the wait lasts up to 10 s; keep the wait
    // the longer of the two.
    testing::pump_until([&] { return outcome.done; }, 10s);
    return outcome.value;
}

// The StatusNotifierItem's properties as JSON (texts and the menu's path).
json item_properties(const Registration& item) {
    GVariant* all = bus_call(item.sender, item.path, "org.freedesktop.DBus.Properties", "GetAll",
                             g_variant_new("(s)", "org.kde.StatusNotifierItem"));
    json out = json::object();
    // A failed call gives an empty object, so a caller can poll for a key without a separate error
    // case.
    if (!all) return out;
    GVariantIter* iter = nullptr;
    g_variant_get(all, "(a{sv})", &iter);
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    // g_variant_iter_loop() releases the previous value on its own at each round, so a break out
    // of this loop would have to release `value` first. Values of other types, such as numbers and
    // pixmap arrays, are passed over because g_variant_get_string() does not accept them.
    while (g_variant_iter_loop(iter, "{&sv}", &key, &value))
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
            out[key] = g_variant_get_string(value, nullptr);
    g_variant_iter_free(iter);
    g_variant_unref(all);
    return out;
}

// The top items of an exported menu: [{id, label, toggle-state}].
json menu_layout(const std::string& sender, const std::string& menu_path) {
    // In the dbusmenu protocol the call asks for the tree below item 0, the root, to full depth
    // (-1), and an empty list of names asks for all properties.
    GVariant* layout = bus_call(sender, menu_path, "com.canonical.dbusmenu", "GetLayout",
                                g_variant_new("(iias)", 0, -1, nullptr));
    json out = json::array();
    if (!layout) return out;
    // The reply is a revision number followed by the root item, so child 1 is the root. An item is
    // an id, its properties and its children, so child 2 of the root holds the top items.
    GVariant* root = g_variant_get_child_value(layout, 1);
    GVariant* children = g_variant_get_child_value(root, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
        // The children are an array of variants, so each has to be unwrapped before its id and
        // properties can be read.
        GVariant* child = g_variant_get_variant(g_variant_get_child_value(children, i));
        gint32 id = 0;
        GVariant* props = nullptr;
        g_variant_get_child(child, 0, "i", &id);
        props = g_variant_get_child_value(child, 1);
        json entry = {{"id", id}};
        const gchar* label = nullptr;
        // A key the item did not export is left out of the entry, so a missing label differs from
        // an empty one. The text is borrowed from `props`, and the JSON copies it before the
        // release below.
        if (g_variant_lookup(props, "label", "&s", &label)) entry["label"] = label;
        gint32 toggle = -1;
        // Only items that export a toggle state get the key, which keeps plain items apart from
        // check items that are off.
        if (g_variant_lookup(props, "toggle-state", "i", &toggle)) entry["toggle-state"] = toggle;
        out.push_back(entry);
        g_variant_unref(props);
        g_variant_unref(child);
    }
    g_variant_unref(children);
    g_variant_unref(root);
    g_variant_unref(layout);
    return out;
}

// The items of a GTK menu as the user sees them.
json gtk_menu_items(GtkWidget* shell) {
    json out = json::array();
    GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
    for (GList* l = children; l; l = l->next) {
        GtkWidget* item = GTK_WIDGET(l->data);
        // Tested first, because a separator is a GtkMenuItem too and would otherwise be listed as
        // an item with a text.
        if (GTK_IS_SEPARATOR_MENU_ITEM(item)) {
            out.push_back("---");
            continue;
        }
        // The visible label is found through the data key the shell sets on the item. "?" stands
        // for an item without one, so it shows in a failed comparison instead of crashing the
        // walk.
        auto* label = static_cast<GtkLabel*>(g_object_get_data(G_OBJECT(item), "qel-menu-label"));
        json entry = {{"text", label ? gtk_label_get_text(label) : "?"}};
        // Added only when the item is disabled, which keeps the expected JSON of ordinary items
        // short.
        if (!gtk_widget_get_sensitive(item)) entry["disabled"] = true;
        // Written for check items even when false, so an unchecked item still differs from a plain
        // one.
        if (GTK_IS_CHECK_MENU_ITEM(item)) entry["checked"] = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)) != FALSE;
        // Submenus are walked by recursion, so the result nests as the menu does.
        if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item))) entry["items"] = gtk_menu_items(sub);
        out.push_back(entry);
    }
    // Frees only the list; the widgets still belong to the container.
    g_list_free(children);
    return out;
}

// The item of a GTK menu (searched depth-first) showing `text`.
GtkWidget* find_item(GtkWidget* shell, const std::string& text) {
    GtkWidget* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
    for (GList* l = children; l && !found; l = l->next) {
        GtkWidget* item = GTK_WIDGET(l->data);
        auto* label = static_cast<GtkLabel*>(g_object_get_data(G_OBJECT(item), "qel-menu-label"));
        // An item is compared before its own submenu is searched, and the loop ends at the first
        // match. With duplicate texts the first in menu order wins, and null means that none was
        // found.
        if (label && text == gtk_label_get_text(label)) found = item;
        else if (GTK_IS_MENU_ITEM(item) && gtk_menu_item_get_submenu(GTK_MENU_ITEM(item)))
            found = find_item(gtk_menu_item_get_submenu(GTK_MENU_ITEM(item)), text);
    }
    g_list_free(children);
    return found;
}

// The shell, the view and the window are static because one shell serves the whole suite; only the
// list of events is reset between tests.
class MenuTrayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_GE(sodium_init(), 0);
        // The page has a short text of its own because DefaultMenuEditsThePage selects everything
        // and compares the selection with exactly these words.
        const std::string page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head>"
                                 "<body><p id=\"text\">สุนัข แมว</p></body></html>";
        auto opened = testing::open_shell(ShellBuilder(), build_app_context(testing::single_page_assets(page)));
        ASSERT_TRUE(opened) << opened.error();
        shell = opened->shell;
        view = opened->view;
        window = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
        // Waits until the window is on the display, as the tests read its widgets and open a
        // pop-up over the view.
        testing::pump_until([] { return gtk_widget_get_mapped(GTK_WIDGET(window)) != FALSE; }, 10s);
        // The listener is registered once and serves all tests. The returned true shows that the
        // script reached its end.
        ASSERT_EQ(page_run("window.heard = [];"
                           "await __QELVANE__.event.listen('menu://activated', e => heard.push(e.payload));"
                           "return true;"),
                  true);
    }
    static void TearDownTestSuite() { delete shell; }

    // Lets a test count its events from 0, whatever the tests before it caused.
    void SetUp() override { page_run("heard.length = 0; return true;"); }

    static json page_run(const std::string& body) { return testing::run_in_page(view, body); }
    // The answer has the form {ok, value}; for a refused call, ok is false and value is the
    // reason.
    static json call(const std::string& expression) { return testing::await_in_page(view, expression); }
    // What the page's listener heard, once `count` events have arrived.
    static json heard(std::size_t count) {
        // Waits for exactly `count` events. If more arrive, the wait runs out and the whole list
        // is returned, so the caller's comparison shows the extra ones. For a count of 0 the short
        // pump on the next line does the real work.
        testing::pump_until([&] { return page_run("return heard.length;") == count; }, 10s);
        testing::pump_until([] { return false; }, 100ms);  // anything extra arrives by now
        return page_run("return heard;");
    }
    static GtkWidget* menu_bar() {
        // The window holds one box, and a menu bar is its first child when there is one. Otherwise
        // some other widget comes first and the answer is null.
        GtkWidget* box = gtk_bin_get_child(GTK_BIN(window));
        GList* children = gtk_container_get_children(GTK_CONTAINER(box));
        GtkWidget* first = children ? GTK_WIDGET(children->data) : nullptr;
        // Frees the list only, so `first` stays valid while the box holds it.
        g_list_free(children);
        return first && GTK_IS_MENU_BAR(first) ? first : nullptr;
    }

    static Shell* shell;
    static WebKitWebView* view;
    static GtkWindow* window;
};

Shell* MenuTrayTest::shell = nullptr;
WebKitWebView* MenuTrayTest::view = nullptr;
GtkWindow* MenuTrayTest::window = nullptr;

TEST_F(MenuTrayTest, WindowMenuIsBuiltReadBackAndReportsActivations) {
    // The save item has an `action` callback besides the event that the page listens for, so both
    // ways of reporting a click can be checked. The objects go on window for the scripts further
    // down.
    const json items = page_run(
        "const M = __QELVANE__.menu; window.actions = [];"
        "window.save = await M.MenuItem.new({id: 'save', text: 'บันทึก', accelerator: 'CmdOrCtrl+Shift+S',"
        "  action: p => actions.push(p.id)});"
        "window.dark = await M.CheckMenuItem.new({id: 'dark', text: 'มืด', checked: false});"
        "window.file = await M.Submenu.new({id: 'file', text: 'แฟ้ม', items: [save, {item: 'Separator'}, dark]});"
        "window.help = await M.MenuItem.new({id: 'help', text: 'ช่วย', enabled: false});"
        "window.bar = await M.Menu.new({id: 'bar', items: [file, help]});"
        "await bar.setAsWindowMenu();"
        "const got = await bar.get('dark');"
        "return {top: (await bar.items()).map(i => [i.id, i.kind]), fileItems: (await file.items()).map(i => i.kind),"
        "  found: [got.id, got.kind, await got.text(), await got.isChecked()], missing: await bar.get('none'),"
        "  helpEnabled: await help.isEnabled()};");
    EXPECT_EQ(items["top"], json::parse(R"([["file","Submenu"],["help","MenuItem"]])"));
    EXPECT_EQ(items["fileItems"], json::parse(R"(["MenuItem","Predefined","Check"])"));
    EXPECT_EQ(items["found"], json::parse(R"(["dark","Check","มืด",false])"));
    // Looking up an unknown id gives null, not an error.
    EXPECT_EQ(items["missing"], nullptr);
    EXPECT_EQ(items["helpEnabled"], false);

    GtkWidget* bar = menu_bar();
    // gtk_menu_items() and find_item() need a real container, so the test ends here if no bar was
    // found.
    ASSERT_TRUE(bar) << "the window shows a menu bar above the page";
    EXPECT_EQ(gtk_menu_items(bar), json::parse(R"([{"text":"แฟ้ม","items":[{"text":"บันทึก"},"---",
        {"text":"มืด","checked":false}]},{"text":"ช่วย","disabled":true}])"));

    // A click on the check item, then the accelerator of the other one.
    gtk_menu_item_activate(GTK_MENU_ITEM(find_item(bar, "มืด")));
    // Gives TRUE only if an accelerator group attached to the window took the key, so this checks
    // that the shortcut is bound to this window.
    EXPECT_TRUE(gtk_accel_groups_activate(G_OBJECT(window), GDK_KEY_s,
                                          GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK)));
    const json events = heard(2);
    ASSERT_EQ(events.size(), 2u) << events;
    EXPECT_EQ(events[0]["id"], "dark");
    // The event carries the state after the click: the item started unchecked and reports true.
    EXPECT_EQ(events[0]["checked"], true);
    EXPECT_EQ(events[1]["id"], "save");
    // A plain item sends no "checked" key at all, not a false one.
    EXPECT_FALSE(events[1].contains("checked"));
    // Two events but one action, because only `save` was given a callback. The page also reads the
    // new check state back.
    EXPECT_EQ(page_run("return [actions, await dark.isChecked()];"), json::parse(R"([["save"], true])"));

    // Changes from the page show at once.
    ASSERT_EQ(page_run("await dark.setChecked(false); await help.setEnabled(true); await save.setText('Save');"
                       "await file.removeAt(1); await bar.append({id: 'quit', text: 'ออก'});"
                       "await save.setAccelerator('F5'); return true;"),
              true);
    // Index 1 of the file menu was the separator, so its two neighbours now stand together. `bar`
    // is still the widget found earlier, which shows that the changes were made in place.
    EXPECT_EQ(gtk_menu_items(bar), json::parse(R"([{"text":"แฟ้ม","items":[{"text":"Save"},
        {"text":"มืด","checked":false}]},{"text":"ช่วย"},{"text":"ออก"}])"));
    EXPECT_FALSE(gtk_accel_groups_activate(G_OBJECT(window), GDK_KEY_s,
                                           GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK)))
        << "the old accelerator is gone";
    // Clears what the steps above caused, so the next count covers F5 alone.
    page_run("heard.length = 0; return true;");
    EXPECT_TRUE(gtk_accel_groups_activate(G_OBJECT(window), GDK_KEY_F5, GdkModifierType(0)));
    EXPECT_EQ(heard(1)[0]["id"], "save");

    // The application's menu replaces the window's menu and its accelerators.
    ASSERT_EQ(page_run("heard.length = 0; const other = await __QELVANE__.menu.Menu.new({items: [{text: 'x'}]});"
                       "await other.setAsAppMenu(); return true;"),
              true);
    // The bar is looked up again, because `bar` pointed into the menu that has just been replaced
    // and must not be used from here on.
    EXPECT_EQ(gtk_menu_items(menu_bar()), json::parse(R"([{"text":"x"}])"));
    // F5 belonged to the replaced menu, so no group of the window may take it any more.
    EXPECT_FALSE(gtk_accel_groups_activate(G_OBJECT(window), GDK_KEY_F5, GdkModifierType(0)));
    EXPECT_EQ(heard(0), json::array());
}

TEST_F(MenuTrayTest, PopupShowsAtAPointOfThePage) {
    // An 8 x 8 image needs 8 * 8 * 4 = 256 bytes. The item is given as a plain object, and the
    // icon in it is what makes its kind "Icon".
    ASSERT_EQ(page_run("const icon = await __QELVANE__.image.new(new Array(8 * 8 * 4).fill(90), 8, 8);"
                       "const m = await __QELVANE__.menu.Menu.new({items: [{id: 'print', text: 'พิมพ์', icon}]});"
                       "await m.popup({x: 20, y: 30}); return (await m.items())[0].kind;"),
              "Icon");
    GtkWidget* popup = nullptr;
    // The pop-up has no name to find it by, so it is looked for among the menus attached to the
    // web view, and only a visible one counts. The list belongs to GTK and is not freed.
    testing::pump_until(
        [&] {
            for (GList* l = gtk_menu_get_for_attach_widget(GTK_WIDGET(view)); l; l = l->next)
                if (gtk_widget_get_visible(GTK_WIDGET(l->data))) popup = GTK_WIDGET(l->data);
            return popup != nullptr;
        },
        5s);
    ASSERT_TRUE(popup) << "a pop-up menu attached to the web view is shown";
    EXPECT_EQ(gtk_menu_items(popup), json::parse(R"([{"text":"พิมพ์"}])"));
    auto* image = static_cast<GtkImage*>(g_object_get_data(G_OBJECT(find_item(popup, "พิมพ์")), "qel-menu-image"));
    ASSERT_TRUE(image);
    // An image widget without a picture would report a different storage type, so this tells a
    // real icon from an empty place.
    EXPECT_EQ(gtk_image_get_storage_type(image), GTK_IMAGE_PIXBUF) << "the item shows its icon";
    // TRUE makes the menu shell close after the activation, which the check on the attached menus
    // below relies on.
    gtk_menu_shell_activate_item(GTK_MENU_SHELL(popup), find_item(popup, "พิมพ์"), TRUE);
    EXPECT_EQ(heard(1)[0]["id"], "print");
    // The list is null once no menu is attached to the view, so a closed pop-up that stayed
    // attached would be noticed.
    EXPECT_TRUE(testing::pump_until([&] { return gtk_menu_get_for_attach_widget(GTK_WIDGET(view)) == nullptr; }, 5s))
        << "the closed pop-up goes";
}

TEST_F(MenuTrayTest, DefaultMenuEditsThePage) {
    // A separator refuses text(), and the catch turns that refusal into a value; without it,
    // Promise.all would reject and lose the other texts.
    const json items = page_run("window.def = await __QELVANE__.menu.Menu.default(); await def.setAsWindowMenu();"
                                "const [edit] = await def.items();"
                                "return [edit.kind, await edit.text(),"
                                "  await Promise.all((await edit.items()).map(i => i.text().catch(e => e)))];");
    // The two refusals stand where the separators are, after Redo and after Paste, so the order of
    // the whole menu is checked.
    EXPECT_EQ(items, json::parse(R"(["Submenu","Edit",["Undo","Redo","a Predefined has no text","Cut","Copy","Paste",
        "a Predefined has no text","Select All"]])"));
    gtk_menu_item_activate(GTK_MENU_ITEM(find_item(menu_bar(), "Select All")));
    // The selection is made inside the page and may come after the activation returns, so it is
    // polled.
    EXPECT_TRUE(testing::pump_until([&] { return page_run("return getSelection().toString();") != ""; }, 5s));
    // Trimmed, because selecting a whole page may add white space around its text.
    EXPECT_EQ(page_run("return getSelection().toString().trim();"), "สุนัข แมว");
    EXPECT_EQ(heard(0), json::array()) << "predefined items act; they send no event";
}

TEST_F(MenuTrayTest, WrongCallsAreRefusedWithTheirReason) {
    // `sub`, `item` and `bar0` become globals that the expressions below use by name. `bar0` is
    // left empty on purpose: inserting at position 1 is past its 0 items.
    ASSERT_EQ(page_run("const M = __QELVANE__.menu; window.sub = await M.Submenu.new({text: 's'});"
                       "window.item = await M.MenuItem.new({text: 'i'}); window.bar0 = await M.Menu.new({});"
                       "return true;"),
              true);
    // Only the start of the reason is compared, since some of the texts go on with an id that
    // varies. The case that closes `item` must stay last, because others before it still use that
    // item.
    const std::pair<const char*, const char*> cases[] = {
        {"__QELVANE__.core.invoke('plugin:menu|new', {kind: 'Window'})",
         R"(plugin:menu|new: the argument "kind" must be Menu, Submenu, MenuItem, Check, Icon or Predefined)"},
        {"__QELVANE__.menu.PredefinedMenuItem.new({item: 'Quit'})",
         R"(plugin:menu|new: the argument "options.item" must be one of Copy, Cut, Paste, Redo, SelectAll, Separator, Undo)"},
        {"__QELVANE__.menu.MenuItem.new({accelerator: 'Ctrl+Nope'})", R"(the accelerator "Ctrl+Nope" has an unknown key "Nope")"},
        {"__QELVANE__.menu.MenuItem.new({accelerator: 'Hyper+A'})", R"(the accelerator "Hyper+A" has an unknown modifier "Hyper")"},
        {"sub.append(sub)", "a menu cannot hold itself"},
        {"bar0.append(bar0)", "a menu cannot be an item of another menu"},
        {"bar0.insert(item, 1)", "position 1 is past the end of the menu's 0 items"},
        {"bar0.remove(item)", "the menu does not hold the item "},
        {"__QELVANE__.core.invoke('plugin:menu|is_checked', {rid: item.rid})",
         "only check items have this; the item is a MenuItem"},
        {"__QELVANE__.core.invoke('plugin:menu|items', {rid: item.rid})", "a MenuItem holds no items"},
        {"__QELVANE__.core.invoke('plugin:menu|text', {rid: bar0.rid})", "a Menu has no text"},
        {"bar0.setAsHelpMenuForNSApp()", "set_as_help_menu_for_nsapp is only available on macOS"},
        {"bar0.setAsWindowsMenuForNSApp()", "set_as_windows_menu_for_nsapp is only available on macOS"},
        {"bar0.setAsWindowMenu('other')", R"(window "other" not found)"},
        {"item.close().then(() => item.text())", "no menu or menu item with id "},
    };
    for (const auto& [expression, prefix] : cases) {
        const json result = call(expression);
        EXPECT_EQ(result["ok"], false) << expression;
        // The type is tested before get<std::string>(), which throws on a value that is not a
        // text.
        EXPECT_TRUE(result["value"].is_string() && result["value"].get<std::string>().starts_with(prefix))
            << expression << ": " << result;
    }
    // A submenu that holds its parent would be a loop.
    EXPECT_EQ(call("__QELVANE__.menu.Submenu.new({items: [sub]}).then(outer => sub.append(outer))")["value"],
              "a menu cannot hold itself");
}

TEST_F(MenuTrayTest, TrayIconRegistersAndServesItsMenuOnTheSessionBus) {
    // The icon has 16 * 16 = 256 pixels, which flat() turns into 1024 bytes. Giving `checked`
    // makes the second entry a check item. Looking the id up again must give the same resource,
    // and an unknown id gives null.
    const json made = page_run(
        "const red = new Array(16 * 16).fill([200, 0, 0, 255]).flat();"
        "window.icon = await __QELVANE__.image.new(red, 16, 16);"
        "window.trayMenu = await __QELVANE__.menu.Menu.new({items: [{id: 'open', text: 'เปิดหน้าต่าง'},"
        "  {id: 'mute', text: 'ปิดเสียง', checked: true}]});"
        "window.tray = await __QELVANE__.tray.TrayIcon.new({id: 'clinic', icon, menu: trayMenu,"
        "  tooltip: 'Quelvane คลินิก', title: '3'});"
        "const again = await __QELVANE__.tray.TrayIcon.getById('clinic');"
        "return {id: tray.id, same: again.rid === tray.rid, none: await __QELVANE__.tray.TrayIcon.getById('x')};");
    EXPECT_EQ(made, json::parse(R"({"id":"clinic","same":true,"none":null})"));
    // The registration comes over the bus while the main loop runs. ASSERT is needed because
    // back() on an empty vector is undefined.
    ASSERT_TRUE(testing::pump_until([] { return !registrations.empty(); }, 10s)) << "the watcher heard no item";
    // A copy, so a later registration that moves the vector's elements cannot invalidate it.
    const Registration item = registrations.back();

    json properties;
    // The item may answer before its menu is exported, so the call is repeated until "Menu" is
    // there. The last answer stays in `properties` for the checks below.
    testing::pump_until([&] { return (properties = item_properties(item)).contains("Menu"); }, 10s);
    // The names cross over: the page's tooltip arrives as the item's Title, and the page's title,
    // "3", arrives as the label next to the icon.
    EXPECT_EQ(properties["Title"], "Quelvane คลินิก");
    EXPECT_EQ(properties["XAyatanaLabel"], "3");
    EXPECT_EQ(properties["Status"], "Active");
    // The picture is handed over as a file: a folder in IconThemePath and a name without its
    // ending in IconName.
    const fs::path icon_file =
        fs::path(properties["IconThemePath"].get<std::string>()) / (properties["IconName"].get<std::string>() + ".png");
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(icon_file.c_str(), nullptr);
    ASSERT_TRUE(pixbuf) << icon_file;
    const guint8* pixel = gdk_pixbuf_read_pixels(pixbuf);
    // Checks the width and the first pixel, 200, 0, 0, which is the red given by the page; the
    // alpha byte is left out.
    EXPECT_EQ(json({gdk_pixbuf_get_width(pixbuf), pixel[0], pixel[1], pixel[2]}), json({16, 200, 0, 0}));
    g_object_unref(pixbuf);

    // The host shows the menu and sends a click on an item.
    json layout;
    // The exported menu may be filled after the item itself appears, so the layout is asked for
    // until both entries are present.
    testing::pump_until([&] { return (layout = menu_layout(item.sender, properties["Menu"])).size() == 2; }, 10s);
    ASSERT_EQ(layout.size(), 2u) << layout;
    EXPECT_EQ(layout[0]["label"], "เปิดหน้าต่าง");
    EXPECT_EQ(layout[1]["label"], "ปิดเสียง");
    // 1 means checked, which matches the `checked: true` given by the page.
    EXPECT_EQ(layout[1]["toggle-state"], 1);
    // A click is reported by the id the layout gave, not by position, so the layout has to be read
    // first.
    GVariant* clicked = bus_call(item.sender, properties["Menu"], "com.canonical.dbusmenu", "Event",
                                 g_variant_new("(isvu)", layout[0]["id"].get<int>(), "clicked", g_variant_new_int32(0), 0u));
    // The reply may be null after a failed call. The event heard by the page is the real check.
    if (clicked) g_variant_unref(clicked);
    EXPECT_EQ(heard(1)[0]["id"], "open");

    // Hidden, then moved to a folder below Documents.
    const fs::path documents = private_home->home() / "Dokumente";
    // The link lies in Documents but leads to /etc. It is used in the refusals below, where the
    // written path alone would look allowed.
    fs::create_directory_symlink("/etc", documents / "etc-link");
    ASSERT_EQ(page_run("await tray.setVisible(false); await tray.setTempDirPath(" + json(documents.string()).dump() +
                       "); return true;"),
              true);
    // A hidden icon stays registered on the bus and only changes its status, so its properties can
    // still be read.
    EXPECT_TRUE(testing::pump_until([&] { return item_properties(item)["Status"] == "Passive"; }, 10s));
    // The slash at the end of the prefix demands a path below Documents and rules out a neighbour
    // such as "Dokumente-other".
    EXPECT_TRUE(testing::pump_until(
        [&] { return item_properties(item)["IconThemePath"].get<std::string>().starts_with(documents.string() + "/"); },
        10s));

    // The hidden icon still holds the id "clinic", so a second one with that id is refused. The
    // two folders fail for different reasons: one is plainly outside, the other only once its link
    // is followed.
    const std::pair<std::string, const char*> refusals[] = {
        {"__QELVANE__.tray.TrayIcon.new({id: 'clinic'})", R"(a tray icon with id "clinic" exists already)"},
        {"tray.setIconAsTemplate(true)", "template icons are only available on macOS"},
        {"tray.setShowMenuOnLeftClick(false)", "a tray icon on Linux always opens its menu on a click"},
        {"tray.setTempDirPath('/etc')", "the folder for tray icon files must be the temporary folder or lie below Documents"},
        {"tray.setTempDirPath(" + json((documents / "etc-link").string()).dump() + ")",
         "the folder for tray icon files must be the temporary folder or lie below Documents"},
        {"__QELVANE__.menu.MenuItem.new({text: 'x'}).then(i => tray.setMenu(i))",
         "a tray icon's menu must be a Menu or a Submenu"},
    };
    for (const auto& [expression, prefix] : refusals) {
        const json result = call(expression);
        EXPECT_EQ(result["ok"], false) << expression;
        EXPECT_TRUE(result["value"].is_string() && result["value"].get<std::string>().starts_with(prefix))
            << expression << ": " << result;
    }
    // Asking for the menu on a left click is accepted with true, the value that already holds on
    // Linux, although false was refused above. After the removal the page still has its `tray`
    // object, but calls on it must say that the icon is gone.
    EXPECT_EQ(page_run("await tray.setShowMenuOnLeftClick(true); await tray.setIconWithAsTemplate(icon, true);"
                       "await __QELVANE__.tray.TrayIcon.removeById('clinic');"
                       "return [await __QELVANE__.tray.TrayIcon.getById('clinic'),"
                       "  await tray.setTitle('x').then(() => 'set', e => e)];"),
              json::parse(R"([null, "the tray icon \"clinic\" was removed"])"));
}

}  // namespace
}  // namespace qel

int main(int argc, char** argv) {
    // GLib reads these once, so they are set before anything asks.
    const qel::testing::PrivateHome home("qel-menu-tray-test", "Dokumente");
    // `home` lives until main() returns, which is after the tests have ended.
    qel::private_home = &home;
    // Keeps GTK from loading its accessibility bridge, which would otherwise look for a service on
    // the session bus.
    setenv("NO_AT_BRIDGE", "1", 1);
    // A private session bus for the tray icon and the stand-in watcher.
    const char* daemon_argv[] = {"dbus-daemon", "--session", "--nofork", "--print-address=1", nullptr};
    GPid daemon = 0;
    gint daemon_out = -1;
    GError* error = nullptr;
    // --print-address=1 makes the daemon write its address to standard output, which is the pipe
    // behind `daemon_out`. --nofork keeps it in the started process, so `daemon` is the right one
    // to stop at the end.
    if (!g_spawn_async_with_pipes(nullptr, const_cast<char**>(daemon_argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                                  nullptr, &daemon, nullptr, &daemon_out, nullptr, &error)) {
        std::fprintf(stderr, "cannot start dbus-daemon: %s\n", error->message);
        return 1;
    }
    std::string address;
    // Read one byte at a time up to the line end. The daemon keeps running with the pipe open, so
    // waiting for the end of the stream would not return.
    char c = 0;
    while (read(daemon_out, &c, 1) == 1 && c != '\n') address += c;
    close(daemon_out);
    // Set before gtk_init(), because the process's session connection is opened once from this
    // address and then kept.
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    gtk_init(nullptr, nullptr);
    // The watcher must own its name before a tray icon is made, so it starts ahead of the tests.
    qel::start_watcher(address);
    ::testing::InitGoogleTest(&argc, argv);
    // The result is kept instead of returned at once, so the daemon can be stopped after the tests
    // have finished with it.
    const int result = RUN_ALL_TESTS();
    kill(daemon, SIGTERM);
    g_spawn_close_pid(daemon);
    return result;
}

/*
 * Keeps menus as a tree of nodes and builds GTK widgets from it, where one node may be shown by
 * several widgets at once. A node holds weak references in two lists: items_ for the widgets that
 * represent it, and shells_ for the GTK menus filled with its children. Setters store the new
 * value and then update the live item widgets, while inserting or removing children refills each
 * live shell. show_in starts the widgets for a tree and is called again for each submenu in it. An
 * activated widget finds its node through a weak pointer, and the node runs its callback.
 */
#include "shell/core/menu_node.h"

#include <gtk/gtk.h>

#include <algorithm>

namespace qel {
namespace {

// Item widgets carry pointers to their label and image under these keys. The pointers hold no
// reference: both widgets are children of the item and live with it.
constexpr const char* kLabelKey = "qel-menu-label";
constexpr const char* kImageKey = "qel-menu-image";

// Returns a new reference that the caller must release. The pixel buffer must really hold width *
// height * 4 bytes, since GDK goes by the dimensions passed here.
GdkPixbuf* pixbuf_of(const ImageResource& image) {
    // Copied: the widget may outlive the page's image.
    GBytes* bytes = g_bytes_new(image.rgba.data(), image.rgba.size());
    // The row stride is four bytes per pixel with no padding: 128 bytes for an image 32 pixels
    // wide. The pixbuf takes its own reference to the bytes, so the local one can go right after.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                                  static_cast<int>(image.height), static_cast<int>(image.width * 4));
    g_bytes_unref(bytes);
    return pixbuf;
}

// Menu icons are drawn at the size of a menu's icons.
void show_icon(GtkImage* image, const std::shared_ptr<ImageResource>& icon) {
    // A missing or empty icon clears the picture but leaves the image widget in place, so a later
    // set_icon can fill it.
    if (!icon || icon->width == 0 || icon->height == 0) {
        gtk_image_clear(image);
        return;
    }
    int size = 16;
    gtk_icon_size_lookup(GTK_ICON_SIZE_MENU, &size, nullptr);
    GdkPixbuf* full = pixbuf_of(*icon);
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(full, size, size, GDK_INTERP_BILINEAR);
    gtk_image_set_from_pixbuf(image, scaled);
    // The image widget keeps its own reference to the scaled pixbuf; both local ones are dropped
    // here.
    g_object_unref(scaled);
    g_object_unref(full);
}

}  // namespace

// A GTK object showing a node, held weakly: GTK destroys menus on its own.
struct MenuNode::View {
    // GLib remembers the address of a GWeakRef, so a View must stay where it was made. That is why
    // the lists hold views by unique_ptr and copying is deleted.
    GWeakRef widget;
    GtkAccelGroup* accelerators = nullptr;  // a reference, or null

    View(GtkWidget* w, GtkAccelGroup* group) : accelerators(group) {
        g_weak_ref_init(&widget, w);
        // The group is kept alive with the view because later calls to set_accelerator and refill
        // use it again.
        if (accelerators) g_object_ref(accelerators);
    }
    ~View() {
        g_weak_ref_clear(&widget);
        if (accelerators) g_object_unref(accelerators);
    }
    View(const View&) = delete;
    View& operator=(const View&) = delete;
};

std::string_view menu_kind_name(MenuKind kind) {
    switch (kind) {
        case MenuKind::menu: return "Menu";
        case MenuKind::submenu: return "Submenu";
        case MenuKind::item: return "MenuItem";
        case MenuKind::check: return "Check";
        case MenuKind::icon: return "Icon";
        case MenuKind::predefined: return "Predefined";
    }
    return "MenuItem";
}

MenuNode::MenuNode(MenuKind kind, std::string id, std::string owner_window, MenuActivated activated)
    : kind_(kind), id_(std::move(id)), owner_window_(std::move(owner_window)), activated_(std::move(activated)) {}

// Defined here, where View is complete, because destroying the lists of unique_ptr<View> needs its
// full definition.
MenuNode::~MenuNode() = default;

template <class Apply>
void MenuNode::each_item_widget(Apply apply) {
    // Updates live widgets and drops the views of destroyed ones in the same pass. The function
    // passed in must not add to or remove from items_ while the sweep is running.
    std::erase_if(items_, [&](const std::unique_ptr<View>& view) {
        // This gives a strong reference, so the widget cannot vanish while it is being changed; it
        // is released once apply has returned.
        auto* widget = static_cast<GtkWidget*>(g_weak_ref_get(&view->widget));
        if (!widget) return true;
        apply(widget, view->accelerators);
        g_object_unref(widget);
        return false;
    });
}

void MenuNode::set_text(std::string text) {
    text_ = std::move(text);
    each_item_widget([&](GtkWidget* item, GtkAccelGroup*) {
        if (auto* label = static_cast<GtkLabel*>(g_object_get_data(G_OBJECT(item), kLabelKey)))
            gtk_label_set_text(label, text_.c_str());
    });
}

void MenuNode::set_enabled(bool enabled) {
    enabled_ = enabled;
    each_item_widget([&](GtkWidget* item, GtkAccelGroup*) { gtk_widget_set_sensitive(item, enabled_); });
}

void MenuNode::set_checked(bool checked) {
    checked_ = checked;
    each_item_widget([&](GtkWidget* item, GtkAccelGroup*) {
        // Setting the state emits "toggled", never "activate": no event.
        if (GTK_IS_CHECK_MENU_ITEM(item)) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), checked_);
    });
}

void MenuNode::set_accelerator(std::optional<std::string> text, std::optional<MenuAccelerator> accelerator) {
    // Saved before the member is overwritten, since GTK removes an accelerator only when given the
    // same key and modifiers it was added with.
    const std::optional<MenuAccelerator> old = accelerator_;
    accelerator_text_ = std::move(text);
    accelerator_ = accelerator;
    each_item_widget([&](GtkWidget* item, GtkAccelGroup* group) {
        auto* label = static_cast<GtkAccelLabel*>(g_object_get_data(G_OBJECT(item), kLabelKey));
        // With a group the keys really trigger the item. Without one the label merely displays
        // them, and key 0 clears the text.
        if (group) {
            if (old)
                gtk_widget_remove_accelerator(item, group, old->key, static_cast<GdkModifierType>(old->modifiers));
            if (accelerator_)
                gtk_widget_add_accelerator(item, "activate", group, accelerator_->key,
                                           static_cast<GdkModifierType>(accelerator_->modifiers), GTK_ACCEL_VISIBLE);
        } else if (label) {
            gtk_accel_label_set_accel(label, accelerator_ ? accelerator_->key : 0,
                                      static_cast<GdkModifierType>(accelerator_ ? accelerator_->modifiers : 0));
        }
        // The label caches its accelerator text, so it must be told to read it again.
        if (label) gtk_accel_label_refetch(label);
    });
}

void MenuNode::set_icon(std::shared_ptr<ImageResource> icon) {
    icon_ = std::move(icon);
    // Only items of the icon kind have an image to update; for other kinds the icon is just
    // stored.
    each_item_widget([&](GtkWidget* item, GtkAccelGroup*) {
        if (auto* image = static_cast<GtkImage*>(g_object_get_data(G_OBJECT(item), kImageKey))) show_icon(image, icon_);
    });
}

// Searches the whole subtree by address, not by id, and does not count the node itself. The
// recursion ends because insert refuses cycles.
bool MenuNode::holds(const MenuNode& node) const {
    for (const auto& child : children_)
        if (child.get() == &node || child->holds(node)) return true;
    return false;
}

std::expected<void, std::string> MenuNode::insert(const std::vector<std::shared_ptr<MenuNode>>& items,
                                                  std::size_t position) {
    if (!holds_items()) return std::unexpected(std::string("a ") + std::string(menu_kind_name(kind_)) + " holds no items");
    // A position equal to the count appends: with 3 items, 3 is accepted and 4 is refused.
    if (position > children_.size())
        return std::unexpected("position " + std::to_string(position) + " is past the end of the menu's " +
                               std::to_string(children_.size()) + " items");
    // The whole list is checked before anything is inserted, so an error leaves the menu as it
    // was.
    for (const auto& item : items) {
        if (item->kind_ == MenuKind::menu) return std::unexpected("a menu cannot be an item of another menu");
        // If A holds B, then putting A into B is refused. A cycle would make holds, find and the
        // building of widgets recurse without end.
        if (item.get() == this || item->holds(*this)) return std::unexpected("a menu cannot hold itself");
    }
    children_.insert(children_.begin() + static_cast<std::ptrdiff_t>(position), items.begin(), items.end());
    structure_changed();
    return {};
}

bool MenuNode::remove(const MenuNode& item) {
    // Looks at direct children only and takes the first match, so a node inserted twice stays
    // once.
    auto it = std::find_if(children_.begin(), children_.end(), [&](const auto& c) { return c.get() == &item; });
    if (it == children_.end()) return false;
    children_.erase(it);
    structure_changed();
    return true;
}

std::shared_ptr<MenuNode> MenuNode::remove_at(std::size_t position) {
    if (position >= children_.size()) return nullptr;
    // The copy keeps the node alive past the erase, so the caller can still use it.
    auto removed = children_[position];
    children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(position));
    structure_changed();
    return removed;
}

std::shared_ptr<MenuNode> MenuNode::find(std::string_view id) const {
    // Goes depth first, testing each child before its own children. With duplicate ids the first
    // in that order wins, and this node's own id is not considered.
    for (const auto& child : children_) {
        if (child->id_ == id) return child;
        if (auto deeper = child->find(id)) return deeper;
    }
    return nullptr;
}

void MenuNode::structure_changed() {
    std::erase_if(shells_, [&](const std::unique_ptr<View>& view) {
        auto* shell = static_cast<GtkWidget*>(g_weak_ref_get(&view->widget));
        if (!shell) return true;
        // Refilling adds views to the lists of the children and of nodes below them, never to this
        // node's shells_, because no node can hold itself. The sweep's list therefore does not
        // change under it.
        refill(GTK_MENU_SHELL(shell), view->accelerators);
        g_object_unref(shell);
        return false;
    });
}

void MenuNode::show_in(GtkMenuShell* shell, GtkAccelGroup* accelerators) {
    // Recording the shell is what lets later insertions and removals reach it. A null group is
    // allowed and means that accelerators are only displayed.
    shells_.push_back(std::make_unique<View>(GTK_WIDGET(shell), accelerators));
    refill(shell, accelerators);
}

void MenuNode::refill(GtkMenuShell* shell, GtkAccelGroup* accelerators) {
    GList* old = gtk_container_get_children(GTK_CONTAINER(shell));
    // Each existing child of the shell is destroyed, whoever added it, so a shell passed to
    // show_in should hold nothing else.
    for (GList* l = old; l; l = l->next) gtk_widget_destroy(GTK_WIDGET(l->data));
    // Frees the list only; its elements were widgets owned by the shell.
    g_list_free(old);
    for (const auto& child : children_) gtk_menu_shell_append(shell, child->new_item_widget(accelerators));
    // New GTK widgets start hidden, so the refilled items must be shown explicitly.
    gtk_widget_show_all(GTK_WIDGET(shell));
}

// Returns a new widget for the caller to place in a shell, which takes ownership of it. The node
// must be owned by a shared_ptr, or the handler connected below would find no node to act on.
GtkWidget* MenuNode::new_item_widget(GtkAccelGroup* accelerators) {
    // Separators leave before they are recorded in items_, so no setter touches them and they have
    // no handler.
    if (is_separator()) return gtk_separator_menu_item_new();
    GtkWidget* item = kind_ == MenuKind::check ? gtk_check_menu_item_new() : gtk_menu_item_new();
    // Set before the handler is connected below, so building a checked item does not call
    // on_activate.
    if (kind_ == MenuKind::check) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), checked_);

    // The item's text is shown as given: no character is taken as a mnemonic.
    GtkWidget* label = gtk_accel_label_new(text_.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    // Ties the label to the item, so that it displays the accelerators registered on the item.
    gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
    g_object_set_data(G_OBJECT(item), kLabelKey, label);
    if (kind_ == MenuKind::icon) {
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        GtkWidget* image = gtk_image_new();
        show_icon(GTK_IMAGE(image), icon_);
        g_object_set_data(G_OBJECT(item), kImageKey, image);
        gtk_box_pack_start(GTK_BOX(box), image, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(item), box);
    } else {
        gtk_container_add(GTK_CONTAINER(item), label);
    }
    gtk_widget_set_sensitive(item, enabled_);

    if (accelerator_) {
        const auto modifiers = static_cast<GdkModifierType>(accelerator_->modifiers);
        if (accelerators)
            gtk_widget_add_accelerator(item, "activate", accelerators, accelerator_->key, modifiers, GTK_ACCEL_VISIBLE);
        else gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), accelerator_->key, modifiers);
    }

    if (kind_ == MenuKind::submenu) {
        GtkWidget* menu = gtk_menu_new();
        if (accelerators) gtk_menu_set_accel_group(GTK_MENU(menu), accelerators);
        // Fills the submenu by recursion and records it in this node's shells_, so it follows
        // later changes too. A submenu gets no activation handler.
        show_in(GTK_MENU_SHELL(menu), accelerators);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
    } else {
        // The connection owns a heap copy of a weak pointer, deleted when the handler is
        // disconnected or the widget goes. Being weak, it does not keep the node alive for as long
        // as GTK keeps the widget.
        g_signal_connect_data(item, "activate", G_CALLBACK(on_activate), new std::weak_ptr<MenuNode>(weak_from_this()),
                              [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<MenuNode>*>(data); },
                              GConnectFlags(0));
    }
    items_.push_back(std::make_unique<View>(item, accelerators));
    return item;
}

void MenuNode::on_activate(GtkWidget* widget, std::weak_ptr<MenuNode>* weak) {
    // Nothing may unwind into GLib.
    try {
        // The lock holds the node until the handler ends, even if the callback releases the menu.
        // If the node is already gone, the activation is ignored.
        auto node = weak->lock();
        if (!node) return;
        if (node->kind_ == MenuKind::check) {
            // The item has toggled itself; every other view follows.
            node->set_checked(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget)) != FALSE);
        }
        // The callback may be unset. It comes after the check state is stored, so it reads the new
        // one.
        if (node->activated_) node->activated_(*node);
    } catch (...) {
    }
}

}  // namespace qel

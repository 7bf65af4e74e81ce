#pragma once
// Menus and menu items that the page builds, held for it as resources. A
// node is the truth about its menu; the GTK menus shown for it (a window's
// menu bar, a pop-up, the tray's menu) are views made from it and kept in
// step with every change. Used on the UI thread only.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/image_resource.h"
#include "shell/core/menu_accelerator.h"
#include "commands/resource_table.h"

typedef struct _GtkAccelGroup GtkAccelGroup;
typedef struct _GtkMenuShell GtkMenuShell;
typedef struct _GtkWidget GtkWidget;

namespace qel {

// A menu holds items; a submenu is an item that holds items; the others are
// items without children. A predefined item does a fixed editing action.
enum class MenuKind { menu, submenu, item, check, icon, predefined };

enum class PredefinedAction { separator, undo, redo, cut, copy, paste, select_all };

class MenuNode;

// What an activated item reports: the node (checked state already updated).
using MenuActivated = std::function<void(const MenuNode& item)>;

class MenuNode : public PageResource, public std::enable_shared_from_this<MenuNode> {
public:
    MenuNode(MenuKind kind, std::string id, std::string owner_window, MenuActivated activated);
    ~MenuNode() override;
    MenuNode(const MenuNode&) = delete;
    MenuNode& operator=(const MenuNode&) = delete;

    MenuKind kind() const { return kind_; }
    const std::string& id() const { return id_; }
    // The window whose page made the node: activations are reported there.
    const std::string& owner_window() const { return owner_window_; }
    ResourceTable::Id rid = 0;
    PredefinedAction action = PredefinedAction::separator;  // predefined items only

    bool holds_items() const { return kind_ == MenuKind::menu || kind_ == MenuKind::submenu; }
    bool has_text() const { return kind_ != MenuKind::menu && !is_separator(); }
    bool is_separator() const { return kind_ == MenuKind::predefined && action == PredefinedAction::separator; }

    const std::string& text() const { return text_; }
    bool enabled() const { return enabled_; }
    bool checked() const { return checked_; }
    const std::optional<std::string>& accelerator_text() const { return accelerator_text_; }
    const std::vector<std::shared_ptr<MenuNode>>& children() const { return children_; }

    void set_text(std::string text);
    void set_enabled(bool enabled);
    void set_checked(bool checked);
    // A null accelerator removes it.
    void set_accelerator(std::optional<std::string> text, std::optional<MenuAccelerator> accelerator);
    void set_icon(std::shared_ptr<ImageResource> icon);

    // Structure, for nodes that hold items. `position` may equal the number
    // of items (at the end); a node cannot hold a menu or itself, nor a
    // submenu that holds it.
    std::expected<void, std::string> insert(const std::vector<std::shared_ptr<MenuNode>>& items,
                                            std::size_t position);
    // False when the node does not hold `item`.
    bool remove(const MenuNode& item);
    // The removed item; null when the position is past the end.
    std::shared_ptr<MenuNode> remove_at(std::size_t position);
    // The first item with that id, its submenus searched too; null if none.
    std::shared_ptr<MenuNode> find(std::string_view id) const;

    // Fills `shell` with the items and keeps it in step. `accelerators` (may
    // be null) receives the items' accelerators, so that their keys work in
    // the window that holds it.
    void show_in(GtkMenuShell* shell, GtkAccelGroup* accelerators);

private:
    struct View;
    bool holds(const MenuNode& node) const;
    GtkWidget* new_item_widget(GtkAccelGroup* accelerators);
    void refill(GtkMenuShell* shell, GtkAccelGroup* accelerators);
    void structure_changed();
    template <class Apply>
    void each_item_widget(Apply apply);
    static void on_activate(GtkWidget* widget, std::weak_ptr<MenuNode>* node);

    MenuKind kind_;
    std::string id_;
    std::string owner_window_;
    MenuActivated activated_;
    std::string text_;
    bool enabled_ = true;
    bool checked_ = false;
    std::optional<std::string> accelerator_text_;
    std::optional<MenuAccelerator> accelerator_;
    std::shared_ptr<ImageResource> icon_;
    std::vector<std::shared_ptr<MenuNode>> children_;
    std::vector<std::unique_ptr<View>> shells_;  // menus showing the items
    std::vector<std::unique_ptr<View>> items_;   // menu items showing this node
};

std::string_view menu_kind_name(MenuKind kind);

}  // namespace qel

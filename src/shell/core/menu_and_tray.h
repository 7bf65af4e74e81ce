#pragma once
// What the shell core keeps of the page's menus and tray icons beyond the
// page's resources: the menu each window shows, and the tray icons by id.
// Used on the UI thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "shell/core/menu_node.h"

namespace qel {

class TrayResource;

struct MenuAndTray {
    // The menu shown in each window's menu bar, by window label: kept alive
    // while it is shown, even when the page has released it.
    std::map<std::string, std::shared_ptr<MenuNode>, std::less<>> window_menus;
    // The tray icons by id; an icon goes when the page removes or releases it.
    std::map<std::string, std::weak_ptr<TrayResource>, std::less<>> trays;
    // For the ids the shell gives menus, items and icons made without one.
    std::uint64_t next_id = 1;
};

// The event an activated menu item (of a window's menu, a pop-up or a tray
// icon's menu) sends to the page of the window that made it, with the
// payload {id, rid} and, for a check item, its new "checked" state.
inline constexpr const char* kMenuEvent = "menu://activated";

}  // namespace qel

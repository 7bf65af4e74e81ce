#pragma once
// Keyboard accelerators of menu items, written as the page writes them:
// modifiers and one key joined by "+", such as "CmdOrCtrl+Shift+S" or "F5".
// Letter case of the names does not matter.

#include <expected>
#include <string>
#include <string_view>

namespace qel {

struct MenuAccelerator {
    unsigned key = 0;        // a GDK key value
    unsigned modifiers = 0;  // GdkModifierType bits
};

// "Ctrl", "Control", "CmdOrCtrl" and "CommandOrControl" are the Control key
// (the command key of other platforms is Control here); "Cmd", "Command",
// "Super" and "Meta" the Super key; "Alt" and "Option" Alt; "Shift" Shift.
// The key is one character, "F1" to "F24", or a named key ("Enter", "Tab",
// "Space", "Escape", "Up", "PageDown", "Plus", ...). The error text says
// which part was not understood.
std::expected<MenuAccelerator, std::string> parse_menu_accelerator(std::string_view text);

}  // namespace qel

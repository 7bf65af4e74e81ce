// Accelerator texts of menu items, without a display.

#include <gdk/gdk.h>

#include <gtest/gtest.h>

#include "shell/core/menu_accelerator.h"

namespace qel {
namespace {

// Checks parse_menu_accelerator() from both sides: texts that must give one GDK key value and
// modifier mask, and texts that must fail with an exact message.
TEST(MenuAccelerator, ModifiersAndKeys) {
    // A letter gives its lower-case key value even when written "S", because Shift counts only as
    // a modifier. In "Ctrl++" the first plus separates and the second is the key.
    const struct {
        const char* text;
        unsigned key;
        unsigned modifiers;
    } cases[] = {
        {"CmdOrCtrl+S", GDK_KEY_s, GDK_CONTROL_MASK},
        {"commandorcontrol+shift+s", GDK_KEY_s, GDK_CONTROL_MASK | GDK_SHIFT_MASK},
        {"Ctrl+Alt+Delete", GDK_KEY_Delete, GDK_CONTROL_MASK | GDK_MOD1_MASK},
        {"Super+Option+F12", GDK_KEY_F12, GDK_SUPER_MASK | GDK_MOD1_MASK},
        {"F24", GDK_KEY_F24, 0},
        {"Ctrl++", GDK_KEY_plus, GDK_CONTROL_MASK},
        {"Ctrl+Plus", GDK_KEY_plus, GDK_CONTROL_MASK},
        {"Shift+PageDown", GDK_KEY_Page_Down, GDK_SHIFT_MASK},
        {"Ctrl+1", GDK_KEY_1, GDK_CONTROL_MASK},
        {"Ctrl+ก", gdk_unicode_to_keyval(0x0E01), GDK_CONTROL_MASK},
    };
    for (const auto& c : cases) {
        auto parsed = parse_menu_accelerator(c.text);
        // Stops before a failed result is dereferenced.
        ASSERT_TRUE(parsed) << c.text << ": " << parsed.error();
        EXPECT_EQ(parsed->key, c.key) << c.text;
        EXPECT_EQ(parsed->modifiers, c.modifiers) << c.text;
    }
}

TEST(MenuAccelerator, WrongTextsSayWhatIsWrong) {
    // F24 is accepted above, so F25 tests the upper end. "AB" is neither a single character nor a
    // known name.
    const std::pair<const char*, const char*> cases[] = {
        {"", R"(the accelerator "" is empty)"},
        {"Ctrl+", R"(the accelerator "Ctrl+" names no key)"},
        {"Hyper+A", R"(the accelerator "Hyper+A" has an unknown modifier "Hyper")"},
        {"Ctrl+F25", R"(the accelerator "Ctrl+F25" has an unknown key "F25")"},
        {"Ctrl+AB", R"(the accelerator "Ctrl+AB" has an unknown key "AB")"},
    };
    for (const auto& [text, error] : cases) {
        auto parsed = parse_menu_accelerator(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error(), error);
    }
}

}  // namespace
}  // namespace qel

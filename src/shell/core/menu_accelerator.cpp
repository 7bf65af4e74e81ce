/*
 * Turns the text of an accelerator into a GDK key value and a modifier mask. The text is cut at
 * its plus signs; the parts before the last must name modifiers, and the last must be the key,
 * taken as a single character if it is one and looked up by name otherwise. The first part that is
 * not understood ends the parse with an error that quotes it.
 */
#include "shell/core/menu_accelerator.h"

#include <gdk/gdk.h>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

namespace qel {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    // Only A to Z change, whatever the locale, so the bytes of other UTF-8 characters pass through
    // intact.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return g_ascii_tolower(c); });
    return out;
}

// The parts are views into the given text, which must outlive them. "Ctrl++" gives "Ctrl" and "+",
// while "Ctrl+" gives "Ctrl" and an empty part. There is at least one part, even for empty text.
std::vector<std::string_view> split_at_plus(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t plus = text.find('+', start);
        // A "+" right after a separator, or alone, is the key itself.
        if (plus == start && plus != std::string_view::npos) plus = text.find('+', start + 1);
        if (plus == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, plus - start));
        start = plus + 1;
    }
}

// Expects a name already in lower case, as the table's keys are.
std::optional<unsigned> modifier(const std::string& name) {
    static const std::map<std::string, unsigned, std::less<>> modifiers = {
        {"ctrl", GDK_CONTROL_MASK},    {"control", GDK_CONTROL_MASK},      {"cmdorctrl", GDK_CONTROL_MASK},
        {"commandorcontrol", GDK_CONTROL_MASK}, {"cmd", GDK_SUPER_MASK},  {"command", GDK_SUPER_MASK},
        {"super", GDK_SUPER_MASK},     {"meta", GDK_SUPER_MASK},           {"alt", GDK_MOD1_MASK},
        {"option", GDK_MOD1_MASK},     {"shift", GDK_SHIFT_MASK},
    };
    auto it = modifiers.find(name);
    if (it == modifiers.end()) return std::nullopt;
    return it->second;
}

std::optional<unsigned> named_key(const std::string& name) {
    static const std::map<std::string, unsigned, std::less<>> keys = {
        {"enter", GDK_KEY_Return},    {"return", GDK_KEY_Return},       {"tab", GDK_KEY_Tab},
        {"space", GDK_KEY_space},     {"backspace", GDK_KEY_BackSpace}, {"delete", GDK_KEY_Delete},
        {"escape", GDK_KEY_Escape},   {"esc", GDK_KEY_Escape},          {"insert", GDK_KEY_Insert},
        {"home", GDK_KEY_Home},       {"end", GDK_KEY_End},             {"pageup", GDK_KEY_Page_Up},
        {"pagedown", GDK_KEY_Page_Down}, {"up", GDK_KEY_Up},            {"down", GDK_KEY_Down},
        {"left", GDK_KEY_Left},       {"right", GDK_KEY_Right},         {"arrowup", GDK_KEY_Up},
        {"arrowdown", GDK_KEY_Down},  {"arrowleft", GDK_KEY_Left},      {"arrowright", GDK_KEY_Right},
        {"plus", GDK_KEY_plus},       {"minus", GDK_KEY_minus},         {"printscreen", GDK_KEY_Print},
    };
    auto it = keys.find(name);
    if (it != keys.end()) return it->second;
    // F1 to F24.
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f' &&
        std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        // The checks above leave one or two digits, so stoi cannot throw or overflow. "f12" gives
        // GDK_KEY_F1 + 11, as the function keys have consecutive values; "f0" and "f25" fall
        // through to no key.
        const int n = std::stoi(name.substr(1));
        if (n >= 1 && n <= 24) return GDK_KEY_F1 + static_cast<unsigned>(n - 1);
    }
    return std::nullopt;
}

std::optional<unsigned> key_of(std::string_view part) {
    const auto size = static_cast<gssize>(part.size());
    // Validation comes first because the other UTF-8 calls need well-formed input. The length is
    // counted in characters, so "é" passes although it takes two bytes.
    if (g_utf8_validate(part.data(), size, nullptr) && g_utf8_strlen(part.data(), size) == 1) {
        // Accelerators match the unshifted key: "Ctrl+S" is the s key.
        return gdk_unicode_to_keyval(g_unichar_tolower(g_utf8_get_char(part.data())));
    }
    return named_key(lower(part));
}

}  // namespace

std::expected<MenuAccelerator, std::string> parse_menu_accelerator(std::string_view text) {
    const auto wrong = [&](std::string_view why) {
        return std::unexpected("the accelerator \"" + std::string(text) + "\" " + std::string(why));
    };
    if (text.empty()) return wrong("is empty");
    std::vector<std::string_view> parts = split_at_plus(text);
    MenuAccelerator accelerator;
    // Stops before the last part, which is the key. "F5" has one part, so the loop does not run
    // and the modifiers stay 0.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        auto bit = modifier(lower(parts[i]));
        if (!bit) return wrong("has an unknown modifier \"" + std::string(parts[i]) + "\"");
        // Bits are combined with OR, so naming a modifier twice changes nothing.
        accelerator.modifiers |= *bit;
    }
    // Catches text such as "Ctrl+", which would otherwise be reported as an unknown key with an
    // empty name.
    if (parts.back().empty()) return wrong("names no key");
    auto key = key_of(parts.back());
    if (!key) return wrong("has an unknown key \"" + std::string(parts.back()) + "\"");
    accelerator.key = *key;
    return accelerator;
}

}  // namespace qel

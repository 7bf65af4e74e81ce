#pragma once
// An icon of the application in the desktop's tray (the notification area),
// with a menu that opens when the user clicks it. Every call is made on the
// UI thread.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

namespace qel::platform {

// The shell's own menu object (a GtkMenu on Linux).
struct NativeMenu;

// Pixels of an icon: 8-bit RGBA, row after row without padding.
struct TrayPixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> rgba;
};

class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    // The error text says why the icon could not be shown.
    virtual std::expected<void, std::string> set_icon(const TrayPixels& icon) = 0;
    // Where icon files go when the desktop reads the icon from a file; the
    // icon keeps a private folder of its own inside it.
    virtual std::expected<void, std::string> set_icon_folder(const std::filesystem::path& folder) = 0;
    // Null for no menu; the tray keeps a reference while it shows the menu.
    virtual void set_menu(NativeMenu* menu) = 0;
    // The text shown beside the icon; empty for none.
    virtual void set_title(const std::string& title) = 0;
    // The text the desktop shows when the pointer rests on the icon.
    virtual void set_tooltip(const std::string& tooltip) = 0;
    virtual void set_visible(bool visible) = 0;
};

// A new icon under `id` (unique in the application), first showing `icon`.
std::expected<std::unique_ptr<TrayIcon>, std::string> create_tray_icon(const std::string& id, const TrayPixels& icon);

}  // namespace qel::platform

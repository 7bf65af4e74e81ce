/*
 * Plain value types that nest by value into AppSettings, which is the root of the tree. Member
 * initialisers supply the defaults, so code that builds settings writes only what differs from
 * them. Nothing here validates a value or a combination of values. Equality is defaulted at every
 * level, so a field added to a struct joins the comparison by itself, provided its type can be
 * compared.
 */
#pragma once
// The built-in settings of the application. Every optional setting is either
// absent (the shell's default) or present with a value; absent never stands
// for a neutral value.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qel {

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba&) const = default;
};

enum class Theme { light, dark };
enum class ScrollBarStyle { platform_default, fluent_overlay };
enum class TitleBarStyle { visible, transparent, overlay };

// Either "keep the window inside the work area" or a margin to keep.
struct WorkAreaConstraint {
    // Together with the optional around this struct there are three cases: no constraint at all, a
    // constraint without a margin, and a constraint with one. A margin of 0 is a present value and
    // compares unequal to an absent one.
    std::optional<double> margin;
    bool operator==(const WorkAreaConstraint&) const = default;
};

struct WindowSettings {
    std::string label;
    bool create_at_startup = true;
    std::string start_page;  // an application path, served from the embedded assets
    std::string title;
    double width = 800;
    double height = 600;
    // Each bound is separate, so a minimum width can be set without a minimum height. Keeping
    // minimum, size and maximum consistent is up to the code that fills them in.
    std::optional<double> min_width, min_height;
    std::optional<double> max_width, max_height;
    bool centre = false;
    std::optional<double> x, y;
    std::optional<WorkAreaConstraint> keep_inside_work_area;
    bool resizable = true;
    bool maximisable = true, minimisable = true, closable = true;
    bool full_screen = false;
    bool maximised = false;
    bool visible = true;
    bool take_focus = true;
    bool focusable = true;
    bool decorated = true;
    bool shadow = true;
    bool transparent = false;
    bool always_on_top = false, always_on_bottom = false;
    bool hidden_from_taskbar = false;
    bool content_protected = false;
    std::optional<Theme> theme;
    // Rgba{} with all channels zero is still a present colour; leave the optional empty to have no
    // colour set.
    std::optional<Rgba> background_colour;
    std::optional<std::string> background_effects;
    std::optional<std::string> window_class_name;
    std::optional<std::string> owner_window;
    bool accept_dropped_files = true;
    std::optional<std::string> user_agent;
    std::optional<std::string> browser_arguments;
    std::optional<std::string> proxy;
    bool private_browsing = false;
    std::optional<std::string> data_folder;
    bool zoom_shortcuts = false;
    bool browser_extensions = false;
    bool https_scheme = false;
    bool scripts_disabled = false;
    // Has three states. Testing the optional itself asks whether a value is present, so a present
    // false would pass such a test; read the value separately.
    std::optional<bool> developer_tools;
    bool form_autofill = true;
    ScrollBarStyle scroll_bar_style = ScrollBarStyle::platform_default;
    // The remaining settings hold the shell's defaults.
    std::optional<std::string> title_bar_button_position;
    bool hidden_title = false;
    bool accept_first_click = false;
    std::optional<std::string> tabbing_group;
    TitleBarStyle title_bar_style = TitleBarStyle::visible;
    bool visible_on_all_workspaces = false;
    std::optional<std::string> throttling_policy;
    bool link_previews = true;
    bool keyboard_accessory_bar = false;
    std::optional<std::string> data_store_id;
    std::optional<std::string> activity_name;
    std::optional<std::string> scene_name;

    // Sizes and positions are compared as exact doubles, without tolerance, so 800 and 800.0001
    // make two windows differ.
    bool operator==(const WindowSettings&) const = default;
};

struct SecuritySettings {
    std::optional<std::string> content_security_policy;
    std::optional<std::string> dev_content_security_policy;
    bool freeze_prototype = false;
    bool asset_protocol_enabled = false;
    std::vector<std::string> asset_protocol_scope;
    enum class PageIsolation { none } page_isolation = PageIsolation::none;
    std::vector<std::string> capabilities;
    // An absent map and a present but empty one compare unequal.
    std::optional<std::map<std::string, std::string>> extra_response_headers;

    bool operator==(const SecuritySettings&) const = default;
};

struct BuildSettings {
    std::string frontend_location;
    std::optional<std::string> dev_server_address;
    bool operator==(const BuildSettings&) const = default;
};

// Filled by position in bundle_settings(), and all six fields are ints, so reordering them would
// compile and silently swap coordinates.
struct DmgLayout {
    int window_width = 0, window_height = 0;
    int app_x = 0, app_y = 0;
    int applications_link_x = 0, applications_link_y = 0;
    bool operator==(const DmgLayout&) const = default;
};

struct BundleSettings {
    std::vector<std::string> icons;
    std::string rpm_release;
    std::string macos_minimum_system_version;
    DmgLayout macos_dmg;
    std::string ios_minimum_system_version;
    int android_min_sdk = 0;
    bool operator==(const BundleSettings&) const = default;
};

struct AppSettings {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowSettings> windows;
    SecuritySettings security;
    bool with_global_script_interface = false;
    bool macos_private_api = false;
    bool tray_icon = false;
    BuildSettings build;
    BundleSettings bundle;
    // Settings of the shell's services, by service name.
    std::map<std::string, nlohmann::json> services;

    // The order of windows counts in this comparison, while services are held sorted by name, so
    // the order in which they were added does not.
    bool operator==(const AppSettings&) const = default;
};

}  // namespace qel

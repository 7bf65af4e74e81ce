#pragma once
// Everything the web-view shell needs to start the application, built once at
// start-up from constants and the embedded asset table, then only read.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "app_settings.h"
#include "asset_table.h"
#include "command_authority.h"
#include "semver.h"
#include "window_icon.h"

namespace qel {

struct PackageIdentity {
    std::string name;
    SemVer version;
    std::string_view authors;
    std::string_view description;
    std::string_view package_name;
    bool operator==(const PackageIdentity&) const = default;
};

struct WindowIcon {
    int width = 0;
    int height = 0;
    std::span<const std::uint8_t> rgba;
    bool operator==(const WindowIcon& o) const {
        return width == o.width && height == o.height && std::equal(rgba.begin(), rgba.end(), o.rgba.begin(), o.rgba.end());
    }
};

struct AppContext {
    AppSettings settings;
    PackageIdentity package;
    std::optional<std::vector<std::uint8_t>> application_icon;  // never carried
    WindowIcon default_window_icon;
    CommandAuthority authority;
    std::unique_ptr<const AssetTable> assets;
    std::vector<std::string_view> global_scripts;

    bool operator==(const AppContext& o) const;
};

// Called exactly once per process, on the start-up thread.
AppContext build_app_context(AssetTable assets);

// The one window record of the application.
WindowSettings main_window_settings();

}  // namespace qel

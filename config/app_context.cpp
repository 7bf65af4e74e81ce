/*
 * Assembles the start-up state of the application in one pass from compiled-in constants, helper
 * functions and the asset table handed in. Settings are filled in a local value and then moved
 * into the context, while the remaining parts are set on the context itself. Two contexts can be
 * compared by value, asset contents included.
 */
#include "app_context.h"

#include <stdexcept>

#include "build_config.h"
#include "global_scripts.h"
#include "identity.h"

namespace qel {
namespace {

// A failed parse becomes a std::logic_error that build_app_context does not catch, so a malformed
// version constant stops the build of the context.
SemVer parse_builtin_version(std::string_view text) {
    auto v = SemVer::parse(text);
    if (!v) throw std::logic_error("built-in version does not parse: " + v.error());
    return *v;
}

BundleSettings bundle_settings() {
    BundleSettings b;
    b.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.ico"};
    b.rpm_release = "1";
    b.macos_minimum_system_version = "10.13";
    // The two icons mirror each other in the 660-wide window: one stands 180 from the left edge,
    // the other 660 - 480 = 180 from the right, both at height 170.
    b.macos_dmg = DmgLayout{660, 400, 180, 170, 480, 170};
    b.ios_minimum_system_version = "14.0";
    b.android_min_sdk = 24;
    return b;
}

nlohmann::json update_settings() {
    return nlohmann::json{
        {"endpoints", nlohmann::json::array({"https://" + std::string(build_config::kMakerWebHost) +
                                             "/qel/updates/latest.json"})},
        {"pubkey", build_config::kUpdatePublicKey},
    };
}

}  // namespace

AppContext build_app_context(AssetTable assets) {
    AppSettings settings;
    // 1. identity texts
    settings.product_name = std::string(identity::kProductName);
    settings.version = std::string(identity::kVersion);
    settings.identifier = std::string(identity::kIdentifier);
    // 2. the one window
    settings.windows.push_back(main_window_settings());
    // 3. security settings and switches
    settings.security = SecuritySettings{};
    settings.with_global_script_interface = true;
    // 4. build section
    settings.build.frontend_location = "../dist";
    // 5. packaging
    settings.bundle = bundle_settings();
    // 6. services
    settings.services.emplace("updater", update_settings());

    AppContext context;
    // The local settings are spent after this move, so any further change to them has to come
    // before it or go through context.settings.
    context.settings = std::move(settings);  // 7.
    context.assets = std::make_unique<const AssetTable>(std::move(assets));  // 8.
    // 9. package identity, from copies of its own
    context.package = PackageIdentity{
        std::string(identity::kProductName), parse_builtin_version(std::string(identity::kVersion)),
        identity::kAuthors, identity::kDescription, identity::kPackageName};
    // 10.-13. the command authority
    context.authority = build_command_authority();
    // 14.
    context.application_icon.reset();
    auto icon = default_window_icon_rgba();
    context.default_window_icon = WindowIcon{kWindowIconSize, kWindowIconSize, icon};
    const auto& scripts = global_script_texts();
    context.global_scripts.assign(scripts.begin(), scripts.end());
    return context;
}

bool AppContext::operator==(const AppContext& o) const {
    auto same_assets = [&] {
        // With a table missing on either side the pointers are compared, which gives true only
        // when both are null.
        if (!assets || !o.assets) return assets == o.assets;
        if (assets->size() != o.assets->size()) return false;
        std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> mine, theirs;
        assets->iterate([&](auto k, auto s) { mine.emplace_back(k, s); });
        o.assets->iterate([&](auto k, auto s) { theirs.emplace_back(k, s); });
        // The size check above guarantees that theirs[i] exists. Entries are compared in table
        // order and by their stored compressed bytes, so the same page compressed differently
        // counts as a difference.
        for (std::size_t i = 0; i < mine.size(); ++i) {
            if (mine[i].first != theirs[i].first ||
                !std::equal(mine[i].second.begin(), mine[i].second.end(), theirs[i].second.begin(),
                            theirs[i].second.end()))
                return false;
        }
        return assets->hashes_for_page("/index.html") == o.assets->hashes_for_page("/index.html");
    };
    return settings == o.settings && package == o.package && application_icon == o.application_icon &&
           default_window_icon == o.default_window_icon && authority == o.authority && same_assets() &&
           global_scripts == o.global_scripts;
}

}  // namespace qel

// The built-in configuration: what the shell is handed at start-up.

#include <gtest/gtest.h>

#include <set>

#include "app_context.h"
#include "build_config.h"

namespace qel {
namespace {

// These tests look at settings and not at front-end files, so the context is built around a table
// with nothing in it.
AssetTable empty_assets() { return AssetTable({}, {}); }

// gtest makes a new fixture object for each test, so the context is built afresh and a test may
// change it without touching the others.
class AppContextTest : public ::testing::Test {
protected:
    AppContext context = build_app_context(empty_assets());
    // at() throws when there is no window, where [] would be undefined behaviour.
    const WindowSettings& main_window() const { return context.settings.windows.at(0); }
};

// The second half guards the first: changing one window title must break equality, which shows
// that the comparison reaches that deep and does not pass by comparing too little.
TEST_F(AppContextTest, BuildingTwiceGivesEqualRecords) {
    AppContext again = build_app_context(empty_assets());
    EXPECT_TRUE(context == again);
    again.settings.windows[0].title += "x";
    EXPECT_FALSE(context == again);
}

TEST_F(AppContextTest, IdentityAndPackage) {
    EXPECT_EQ(context.settings.product_name, "Quelvane");
    EXPECT_EQ(context.settings.version, "0.20.0");
    EXPECT_EQ(context.settings.identifier, "com.qelnor.app");
    EXPECT_EQ(context.package.name, context.settings.product_name);
    // Equal text at different addresses shows that the package holds its own copy of the name.
    EXPECT_NE(context.package.name.data(), context.settings.product_name.data()) << "held separately";
    EXPECT_EQ(context.package.version, *SemVer::parse("0.20.0"));
    EXPECT_EQ(context.package.version.to_string(), "0.20.0");
    EXPECT_TRUE(context.package.authors.empty());
    EXPECT_NE(context.package.authors.data(), nullptr) << "empty, not absent";
    EXPECT_EQ(context.package.description, "Quelvane - Veterinary Clinic Management System");
    EXPECT_EQ(context.package.package_name, "quelvane");
}

TEST_F(AppContextTest, IconsAndScripts) {
    EXPECT_FALSE(context.application_icon.has_value());
    EXPECT_EQ(context.default_window_icon.width, 32);
    EXPECT_EQ(context.default_window_icon.height, 32);
    // 32 by 32 pixels at 4 bytes each make 4096. The test stops here on a mismatch, since the loop
    // below indexes that far.
    ASSERT_EQ(context.default_window_icon.rgba.size(), 4096u);
    // Index 3 and each fourth byte after it is a pixel's alpha, so the icon must be fully opaque;
    // i = 7, for example, belongs to pixel 1.
    for (std::size_t i = 3; i < 4096; i += 4) ASSERT_EQ(context.default_window_icon.rgba[i], 255) << "pixel " << i / 4;

    ASSERT_EQ(context.global_scripts.size(), 5u);
    EXPECT_NE(context.global_scripts[0].find("__QELVANE__"), std::string_view::npos);
    // The order of the scripts counts: the core script is number 0 and the service scripts that
    // need its object follow. members[i] is therefore sought in script i + 1, 'fs' in script 1 and
    // 'updater' in script 4.
    const char* members[] = {"'fs'", "'opener'", "'process'", "'updater'"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NE(context.global_scripts[i + 1].find(members[i]), std::string_view::npos) << i;
        // Each service script leaves the page alone without the core object.
        EXPECT_NE(context.global_scripts[i + 1].find("if (!api"), std::string_view::npos) << i;
    }
}

TEST_F(AppContextTest, MainWindowSettings) {
    ASSERT_EQ(context.settings.windows.size(), 1u);
    const WindowSettings& w = main_window();
    EXPECT_EQ(w.label, "main");
    EXPECT_TRUE(w.create_at_startup);
    EXPECT_EQ(w.start_page, "index.html");
    EXPECT_EQ(w.title, "Quelvane — ระบบบริหารคลินิกสัตว์");
    EXPECT_EQ(w.width, 1280);
    EXPECT_EQ(w.height, 800);
    EXPECT_EQ(w.min_width, 900);
    EXPECT_EQ(w.min_height, 600);
    // A failure here says that some member of the group is set, not which one.
    EXPECT_FALSE(w.max_width || w.max_height || w.x || w.y || w.keep_inside_work_area);
    EXPECT_TRUE(w.centre && w.resizable && w.maximisable && w.minimisable && w.closable);
    EXPECT_FALSE(w.full_screen || w.maximised || w.transparent || w.always_on_top || w.always_on_bottom);
    EXPECT_TRUE(w.visible && w.take_focus && w.focusable && w.decorated && w.shadow);
    // Unset is a third state beside true and false, so the test asks whether a value is held.
    EXPECT_FALSE(w.developer_tools.has_value()) << "left to the shell's default";
    EXPECT_FALSE(w.theme || w.background_colour || w.data_folder || w.user_agent || w.proxy);
    EXPECT_TRUE(w.accept_dropped_files && w.form_autofill && w.link_previews);
    EXPECT_FALSE(w.zoom_shortcuts || w.browser_extensions || w.https_scheme || w.scripts_disabled ||
                 w.private_browsing);
}

TEST_F(AppContextTest, FrontEndSecurityAndUpdates) {
    EXPECT_EQ(context.settings.build.frontend_location, "../dist");
    EXPECT_FALSE(context.settings.build.dev_server_address);
    const SecuritySettings& s = context.settings.security;
    EXPECT_FALSE(s.content_security_policy || s.dev_content_security_policy || s.extra_response_headers);
    EXPECT_FALSE(s.freeze_prototype || s.asset_protocol_enabled);
    EXPECT_TRUE(s.asset_protocol_scope.empty() && s.capabilities.empty());
    EXPECT_TRUE(context.settings.with_global_script_interface);
    EXPECT_FALSE(context.settings.tray_icon);

    ASSERT_EQ(context.settings.services.size(), 1u) << "no settings for file access, opener or process";
    // The reference is const, and nlohmann's const [] requires the key to exist; it does not
    // insert a null as the non-const one does.
    const nlohmann::json& updater = context.settings.services.at("updater");
    // The whole array is compared, so a second endpoint would fail as well.
    EXPECT_EQ(updater["endpoints"],
              nlohmann::json::array({"https://" + std::string(build_config::kMakerWebHost) + "/qel/updates/latest.json"}));
    const std::string pubkey = updater["pubkey"];
    // The comparison below passes for whatever value both sides share; the length also pins the
    // constant itself.
    EXPECT_EQ(pubkey.size(), 152u);
    EXPECT_EQ(pubkey, build_config::kUpdatePublicKey);
}

TEST_F(AppContextTest, BundleSettings) {
    const BundleSettings& b = context.settings.bundle;
    EXPECT_EQ(b.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                                  "icons/icon.ico"}));
    EXPECT_EQ(b.rpm_release, "1");
    EXPECT_EQ(b.macos_minimum_system_version, "10.13");
    EXPECT_EQ(b.macos_dmg, (DmgLayout{660, 400, 180, 170, 480, 170}));
    EXPECT_EQ(b.ios_minimum_system_version, "14.0");
    EXPECT_EQ(b.android_min_sdk, 24);
}

TEST_F(AppContextTest, AssetTableIsOwnedByTheContext) {
    // Stops the test before a null pointer would be followed.
    ASSERT_NE(context.assets, nullptr);
    EXPECT_EQ(context.assets->size(), 0u);
}

TEST(SemVerTest, ParsesAndOrders) {
    const SemVer v = *SemVer::parse("0.20.0");
    EXPECT_EQ(v.major, 0u);
    EXPECT_EQ(v.minor, 20u);
    EXPECT_EQ(v.patch, 0u);
    EXPECT_TRUE(v.pre_release.empty() && v.build.empty());
    EXPECT_LT(v, *SemVer::parse("0.20.1"));
    EXPECT_LT(v, *SemVer::parse("0.21.0"));
    EXPECT_GT(v, *SemVer::parse("0.19.9"));
    EXPECT_GT(v, *SemVer::parse("0.20.0-rc.1"));
    // Build metadata takes no part in the comparison: the two are equal although only one carries
    // build.7.
    EXPECT_EQ(v, *SemVer::parse("0.20.0+build.7"));
    // Pre-release precedence as the standard lists it.
    const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                               "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0"};
    // Comparing neighbours is enough, as the order carries over. beta.2 before beta.11 shows that
    // numeric parts compare as numbers; as text, 11 would come first.
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i)
        EXPECT_LT(*SemVer::parse(ascending[i]), *SemVer::parse(ascending[i + 1])) << ascending[i];
}

// Leading zeros are refused in the core numbers and in a numeric pre-release part such as 01. The
// last entry has 20 digits and exceeds 18446744073709551615, the largest unsigned 64-bit value, so
// it must be refused and not wrapped around.
TEST(SemVerTest, RefusesMalformedVersions) {
    for (const char* bad : {"", "0.20", "0.20.0.1", "00.20.0", "0.020.0", "a.b.c", "0.20.0-", "0.20.0+", "0.20.0-a..b",
                            "0.20.0-01", "v0.20.0", "0.20.0-ä", "99999999999999999999.0.0"})
        EXPECT_FALSE(SemVer::parse(bad)) << bad;
}

}  // namespace
}  // namespace qel

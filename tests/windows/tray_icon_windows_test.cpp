// The tray icon under wine. Wine has no notification area without a desktop
// that hosts one (and these tests run without a display), so the icon cannot
// be shown here: what is checked is that the pixels are taken and that the
// refusal comes back as a text instead of a crash or a hang. Showing, the
// tooltip and the menu on a real desktop are not tested.
#include <gtest/gtest.h>

#include <vector>

#include "platform/tray_icon.h"

namespace qel::platform {
namespace {

TEST(TrayIconWindows, WithoutATrayHostTheIconIsRefusedWithAText) {
    std::vector<std::uint8_t> rgba(16 * 16 * 4, 0xff);
    auto icon = create_tray_icon("quelvane", TrayPixels{16, 16, rgba});
    ASSERT_FALSE(icon.has_value()) << "this wine has a notification area";
    EXPECT_EQ(icon.error(), "the notification area did not take the icon (no tray host?)");
}

TEST(TrayIconWindows, PixelsThatDoNotFitTheSizeAreRefused) {
    std::vector<std::uint8_t> rgba(10, 0);
    auto icon = create_tray_icon("quelvane", TrayPixels{16, 16, rgba});
    ASSERT_FALSE(icon.has_value());
    EXPECT_EQ(icon.error(), "the tray icon needs width x height RGBA pixels");
}

}  // namespace
}  // namespace qel::platform

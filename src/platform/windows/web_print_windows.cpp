// The web views that print pages belong to the window shell, whose Windows
// form (a WebView2 window) is not part of this build: no view is there to
// take a task, and the print says so instead of waiting for one.
#include "platform/web_print.h"

namespace qel::platform {
namespace {

class NoWebViews final : public WebPrintViews {
public:
    std::expected<void, std::string> post(const std::string& window_label, std::unique_ptr<WebPrintTask>) override {
        return std::unexpected("no web view to print from: the window \"" + window_label +
                               "\" belongs to a shell this Windows build does not have");
    }
};

}  // namespace

WebPrintViews& system_web_print_views() {
    static NoWebViews views;
    return views;
}

}  // namespace qel::platform

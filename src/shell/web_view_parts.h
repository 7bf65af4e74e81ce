#pragma once
// The pieces of the GTK/WebKitGTK shell; run_shell.cpp puts them together.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>

#include "app_context.h"
#include "commands/command_call.h"
#include "shell/command_router.h"

namespace qel {

// Serves the embedded front end under the shell's own scheme.
void register_asset_scheme(WebKitWebContext* context, const AssetTable& assets);

// Sends events to the pages of the shell's web views, from any thread. The
// work it posts to the UI thread keeps it alive, so a post that runs after
// the shell went (its views then gone too) finds nothing to do.
class PageEvents : public AppHandle, public std::enable_shared_from_this<PageEvents> {
public:
    PageEvents() = default;
    PageEvents(const PageEvents&) = delete;
    PageEvents& operator=(const PageEvents&) = delete;
    ~PageEvents() override;
    void add_view(WebKitWebView* view);  // UI thread
    std::expected<void, std::string> emit(const std::string& event, const nlohmann::json& payload) override;
    std::expected<void, std::string> request_exit(int code) override;

    // Ends the run with an exit code; called on the UI thread. Set by the
    // shell before the first page loads.
    std::function<void(int)> end_run;

private:
    std::mutex mutex_;
    std::vector<GWeakRef*> views_;  // weak: a closed window is skipped
};

class GtkCallingWindow : public CallingWindow {
public:
    explicit GtkCallingWindow(std::string label) : label_(std::move(label)) {}
    const std::string& label() const override { return label_; }

private:
    std::string label_;
};

// Receives the page's command calls for one web view and routes them.
struct BridgeEndpoint {
    std::string bridge_key;
    std::string window_label;
    CommandRouter* router = nullptr;
    std::shared_ptr<AppHandle> app;
    std::shared_ptr<const StateStore> state;
    std::shared_ptr<CallingWindow> window;
    std::shared_ptr<ResourceTable> resources = std::make_shared<ResourceTable>();
    WebKitWebView* view = nullptr;  // lives as long as its window, i.e. the run
};
void attach_page_bridge(WebKitUserContentManager* manager, WebKitWebView* view, BridgeEndpoint* endpoint);

// Whether `uri` is a page of the application's own origin.
bool is_own_page(const char* uri);

// Lets the view's main frame show documents of the application's own origin
// only, and open no new window.
void keep_main_frame_on_own_page(WebKitWebView* view);

// The name under which the page posts its calls.
inline constexpr const char* kBridgeHandlerName = "qelvane";

// The five global scripts, the shell core's with this run's bridge key.
void add_global_scripts(WebKitUserContentManager* manager, const AppContext& context, const std::string& bridge_key);

}  // namespace qel

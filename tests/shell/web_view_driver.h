#pragma once
// Drives a shell's web view from a test on the UI thread: runs the main loop
// until something holds, and runs scripts in the page.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/asset_table.h"
#include "shell/run_shell.h"

typedef struct _WebKitWebView WebKitWebView;

namespace qel::testing {

// Iterates the main loop until `done` holds; false at the time limit.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

// Runs an async function body in the page; its JSON result, or
// {"scriptError": text} when the script failed or gave no answer within
// `limit`.
nlohmann::json run_in_page(WebKitWebView* view, const std::string& body,
                           std::chrono::milliseconds limit = std::chrono::seconds(60));

// {ok, value} of awaiting a JavaScript expression in the page.
nlohmann::json await_in_page(WebKitWebView* view, const std::string& expression,
                             std::chrono::milliseconds limit = std::chrono::seconds(60));

// Creates the shell and waits until the window "main" has loaded its page.
struct OpenedShell {
    Shell* shell = nullptr;  // owned by the caller
    WebKitWebView* view = nullptr;
};
std::expected<OpenedShell, std::string> open_shell(ShellBuilder builder, AppContext context);

// Gives WebKit a private set of XDG folders, removed again by the returned
// clean-up.
std::function<void()> use_private_xdg_folders(const std::string& name);

// A home of the test's own below one temporary folder: HOME and the XDG data,
// cache and config folders. GLib reads them once, so make it in main() before
// anything asks. With a `documents_name` the desktop configuration
// (user-dirs.dirs) names $HOME/<documents_name> the Documents folder, which is
// made; without one there is no such file and Documents is not made. The
// folder is removed again at the end.
class PrivateHome {
public:
    explicit PrivateHome(const std::string& name, const std::string& documents_name = {});
    ~PrivateHome();
    PrivateHome(const PrivateHome&) = delete;
    PrivateHome& operator=(const PrivateHome&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path home() const { return root_ / "home"; }
    std::filesystem::path data_dir() const { return root_ / "data"; }
    std::filesystem::path cache_dir() const { return root_ / "cache"; }
    std::filesystem::path config_dir() const { return root_ / "config"; }

private:
    std::filesystem::path root_;
};

// One complete Brotli stream of `text`, as the asset table stores its entries.
std::vector<std::uint8_t> brotli_compressed(std::string_view text);

// A blank page for tests that need a page but not its content.
inline constexpr std::string_view kBlankPage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>t</title></head><body></body></html>";

// An asset table whose one entry, "/index.html", is `html`; the compressed
// page lives for the process.
AssetTable single_page_assets(std::string_view html = kBlankPage);

}  // namespace qel::testing

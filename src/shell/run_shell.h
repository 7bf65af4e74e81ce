#pragma once
// Builds the application's windows from the configuration and runs the event
// loop on the calling thread.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "app_context.h"
#include "commands/command_call.h"
#include "shell/shell_builder.h"

typedef struct _WebKitWebView WebKitWebView;

namespace qel {

// The shell's own origin: every page file is served under it.
inline constexpr std::string_view kAppScheme = "qelvane";
inline constexpr std::string_view kAppOrigin = "qelvane://localhost";
// The folder of the page's stores below the XDG data home (and of its caches
// below the XDG cache home).
inline constexpr std::string_view kDataFolderName = "quelvane";

// The folder of this user's page stores: kDataFolderName below the XDG data home.
std::filesystem::path page_data_folder();

// The running shell: its windows, web views and command bridge. Made on the
// UI thread, which then runs the event loop.
class Shell {
public:
    // Opens the display and every window created at start-up, each loading
    // its start page; the reason when the application cannot be built.
    static std::expected<std::unique_ptr<Shell>, std::string> create(ShellBuilder builder, AppContext context);
    ~Shell();

    // Runs the event loop until the last window closes; its exit code.
    int run();

    std::shared_ptr<AppHandle> app_handle() const;
    // The web view of a window, or null.
    WebKitWebView* web_view(const std::string& window_label) const;
    // Brings the first window made at start-up to the front.
    void present() const;

    struct Run;

private:
    explicit Shell(std::unique_ptr<Run> run);
    std::unique_ptr<Run> run_;
};

// create() and run(): the event loop's exit code, or the reason the
// application could not be built. `created` runs once the shell exists, before
// the loop. The shell is never torn down: the process ends with the loop.
std::expected<int, std::string> run_shell(ShellBuilder builder, AppContext context,
                                          const std::function<void(Shell&)>& created = {});

}  // namespace qel

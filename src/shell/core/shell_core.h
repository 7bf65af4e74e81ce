#pragma once
// The shell core's page commands: application information, events, paths,
// windows, web views, images, menus, the tray and the page's resources. They
// run on the UI thread once the command authority has allowed the call.

#include <memory>
#include <string>
#include <string_view>

#include "app_context.h"
#include "commands/command_call.h"

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace qel {

class WindowRegistry;
class EventListeners;
struct MenuAndTray;

class ShellCore {
public:
    explicit ShellCore(const AppContext& context);
    ShellCore(const ShellCore&) = delete;
    ShellCore& operator=(const ShellCore&) = delete;
    ~ShellCore();

    // A window the shell opened, with its web view (UI thread).
    void add_window(const std::string& label, GtkWindow* window, WebKitWebView* view);

    // Whether the page of `window` listens to `event` (any thread).
    bool page_listens(const std::string& window, const std::string& event) const;

    // True when the core has the command (and answers the call).
    bool run(std::string_view name_space, std::string_view command, CommandCall& call);

private:
    const AppContext& context_;
    std::unique_ptr<WindowRegistry> windows_;
    std::unique_ptr<EventListeners> listeners_;
    // Last, so that menus and tray icons go before the windows they report to.
    std::unique_ptr<MenuAndTray> menus_;
};

}  // namespace qel

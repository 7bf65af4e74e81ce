#pragma once
// Drives a shell's web view from a test on the UI thread: runs the main loop
// until something holds, and runs scripts in the page.

#include <chrono>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/run_shell.h"

typedef struct _WebKitWebView WebKitWebView;

namespace qel::testing {

// Iterates the main loop until `done` holds; false at the time limit.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

// Runs an async function body in the page; its JSON result, or
// {"scriptError": text} when the script failed.
nlohmann::json run_in_page(WebKitWebView* view, const std::string& body);

// {ok, value} of awaiting a JavaScript expression in the page.
nlohmann::json await_in_page(WebKitWebView* view, const std::string& expression);

// Creates the shell and waits until the window "main" has loaded its page.
struct OpenedShell {
    Shell* shell = nullptr;  // owned by the caller
    WebKitWebView* view = nullptr;
};
std::expected<OpenedShell, std::string> open_shell(ShellBuilder builder, AppContext context);

// Gives WebKit a private set of XDG folders, removed again by the returned
// clean-up.
std::function<void()> use_private_xdg_folders(const std::string& name);

}  // namespace qel::testing

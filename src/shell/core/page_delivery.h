#pragma once
// Handing an event to the page's listeners in one web view: the page's
// global script receives it through window.__QELVANE_DELIVER__, the same
// entry point as events sent by the native side.

#include <string>

#include <nlohmann/json.hpp>

typedef struct _WebKitWebView WebKitWebView;

namespace qel {

// The script that delivers `event` with `payload`; both travel as JSON text,
// never spliced in raw.
std::string page_event_script(const std::string& event, const nlohmann::json& payload);

// Runs that script in `view` (UI thread).
void deliver_page_event(WebKitWebView* view, const std::string& event, const nlohmann::json& payload);

}  // namespace qel

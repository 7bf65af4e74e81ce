/*
 * Writes a script that calls the page's global receiver with event name and payload as JSON
 * literals, and evaluates it without waiting for a result.
 */
#include "shell/core/page_delivery.h"

#include <webkit2/webkit2.h>

namespace qel {

std::string page_event_script(const std::string& event, const nlohmann::json& payload) {
    // Invalid UTF-8 becomes U+FFFD; the default handler would make dump throw.
    const auto replace = nlohmann::json::error_handler_t::replace;
    return "window.__QELVANE_DELIVER__ && window.__QELVANE_DELIVER__(" +
           nlohmann::json(event).dump(-1, ' ', false, replace) + "," + payload.dump(-1, ' ', false, replace) + ");";
}

void deliver_page_event(WebKitWebView* view, const std::string& event, const nlohmann::json& payload) {
    const std::string script = page_event_script(event, payload);
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

}  // namespace qel

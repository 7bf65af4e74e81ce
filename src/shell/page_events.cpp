/*
 * Delivers events to the page views and passes on a request to end the run. Both tasks are handed
 * to the UI thread with a shared reference to this object, so it outlives the queued work. The
 * view list holds weak references, and adding to it or walking it takes the same mutex.
 */
#include "shell/core/page_delivery.h"
#include "shell/ui_thread.h"
#include "shell/web_view_parts.h"

namespace qel {

PageEvents::~PageEvents() {
    for (GWeakRef* ref : views_) {
        g_weak_ref_clear(ref);
        delete ref;
    }
}

void PageEvents::add_view(WebKitWebView* view) {
    // Allocated singly because GLib registers the address of a weak reference, which must not move
    // when the vector grows.
    auto* ref = new GWeakRef;
    g_weak_ref_init(ref, view);
    std::lock_guard<std::mutex> hold(mutex_);
    views_.push_back(ref);
}

std::expected<void, std::string> PageEvents::emit(const std::string& event, const nlohmann::json& payload) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        if (views_.empty()) return std::unexpected("no window to send the event to");
    }
    // The event name and payload travel as JSON text, never spliced in raw.
    std::string script = page_event_script(event, payload);
    run_on_ui_thread([self = shared_from_this(), script = std::move(script)] {
        std::lock_guard<std::mutex> hold(self->mutex_);
        for (GWeakRef* ref : self->views_) {
            auto* view = static_cast<WebKitWebView*>(g_weak_ref_get(ref));
            if (!view) continue;
            webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                                nullptr, nullptr, nullptr, nullptr);
            g_object_unref(view);
        }
    });
    // Success means the script was handed over, not that a page ran it.
    return {};
}

std::expected<void, std::string> PageEvents::request_exit(int code) {
    if (!end_run) return std::unexpected("the shell is not running");
    run_on_ui_thread([self = shared_from_this(), code] {
        if (self->end_run) self->end_run(code);  // cleared when the shell is torn down
    });
    return {};
}

}  // namespace qel

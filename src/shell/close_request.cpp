#include "shell/close_request.h"

#include <gtk/gtk.h>

#include <algorithm>

#include "shell/core/page_delivery.h"

namespace qel {
namespace {

// The close state of one window; freed with the window's signal handlers
// when the window is destroyed, which also stops a wait still running.
class CloseOffer {
public:
    CloseOffer(GtkWindow* window, WebKitWebView* view, PageListens page_listens, std::chrono::milliseconds wait)
        : window_(window), view_(view), page_listens_(std::move(page_listens)), wait_(wait) {}
    CloseOffer(const CloseOffer&) = delete;
    CloseOffer& operator=(const CloseOffer&) = delete;
    ~CloseOffer() {
        if (timer_) g_source_remove(timer_);
    }

    // True when the close is held back for the page.
    bool hold_back() {
        if (timer_) return false;  // the second close: at once
        if (!page_listens_()) return false;
        deliver_page_event(view_, std::string(kCloseRequestedEvent), nullptr);
        const auto ms = static_cast<guint>(std::max<std::chrono::milliseconds::rep>(wait_.count(), 0));
        timer_ = g_timeout_add(ms, &CloseOffer::on_wait_over, this);
        return true;
    }

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
        return static_cast<CloseOffer*>(data)->hold_back() ? TRUE : FALSE;
    }
    static void free(gpointer data, GClosure*) { delete static_cast<CloseOffer*>(data); }

private:
    // The page did not end the program in time: the window closes as a
    // close without a listener would have. Destroying it frees this offer.
    static gboolean on_wait_over(gpointer data) {
        auto* offer = static_cast<CloseOffer*>(data);
        offer->timer_ = 0;  // this source ends with the callback
        gtk_widget_destroy(GTK_WIDGET(offer->window_));
        return G_SOURCE_REMOVE;
    }

    GtkWindow* window_;
    WebKitWebView* view_;
    PageListens page_listens_;
    std::chrono::milliseconds wait_;
    guint timer_ = 0;
};

}  // namespace

void offer_closes_to_page(GtkWindow* window, WebKitWebView* view, PageListens page_listens,
                          std::chrono::milliseconds wait) {
    auto* offer = new CloseOffer(window, view, std::move(page_listens), wait);
    g_signal_connect_data(window, "delete-event", G_CALLBACK(&CloseOffer::on_delete), offer, &CloseOffer::free,
                          GConnectFlags{});
}

}  // namespace qel

#pragma once
// A normal close of a window (its close button, the window manager's or the
// desktop's close) is first offered to the page when the page listens to
// the event "window://close-requested": the window stays while the page
// finishes what must be done before the program ends (the closing backup)
// and then ends the program itself through the process service. A page that
// has not ended the program within the wait, and a second close while the
// first waits, close the window at once. A page that does not listen is
// closed as before.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace qel {

inline constexpr std::string_view kCloseRequestedEvent = "window://close-requested";

// How long a close waits for the page by default: the time a large clinic's
// whole backup may take to be written and checked.
inline constexpr std::chrono::milliseconds kDefaultCloseWait = std::chrono::seconds(90);

// Whether the page of the window listens to the close event now.
using PageListens = std::function<bool()>;

// Offers the normal closes of `window` to the page of `view` as described
// above (UI thread). What it keeps lives as long as the window.
void offer_closes_to_page(GtkWindow* window, WebKitWebView* view, PageListens page_listens,
                          std::chrono::milliseconds wait);

}  // namespace qel

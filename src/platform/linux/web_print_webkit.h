#pragma once
// The shell makes its web views known to printing here, by window label.

#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace qel::platform {

// Called on the UI thread when the shell creates the web view of a window.
// Printing keeps only a weak reference: a destroyed view is simply gone.
void register_web_print_view(const std::string& window_label, WebKitWebView* view);

}  // namespace qel::platform

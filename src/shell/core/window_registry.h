#pragma once
// The shell's open windows by label, with the web view each one shows. The
// running shell adds a window when it opens it; a destroyed window leaves on
// its own. Used on the UI thread only.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace qel {

struct ShellWindow {
    std::string label;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
};

class WindowRegistry {
public:
    WindowRegistry() = default;
    WindowRegistry(const WindowRegistry&) = delete;
    WindowRegistry& operator=(const WindowRegistry&) = delete;
    ~WindowRegistry();

    // `page_replaced` runs with the label whenever the web view commits a new
    // page (the old page, and everything it registered, is gone).
    void add(const std::string& label, GtkWindow* window, WebKitWebView* view,
             std::function<void(const std::string&)> page_replaced);

    const ShellWindow* find(std::string_view label) const;
    std::vector<std::string> labels() const;  // in label order

private:
    struct Entry;
    static void on_destroy(GtkWindow* window, Entry* entry);
    std::map<std::string, Entry*, std::less<>> entries_;
};

}  // namespace qel

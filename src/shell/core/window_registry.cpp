/*
 * Keeps one heap entry per label, tied to GTK by two signal handlers that receive the entry as
 * their data. The window's destroy signal removes the entry, and a committed load calls
 * page_replaced. Whichever way an entry goes, its handlers are disconnected before it is deleted,
 * since a later signal would reach freed memory.
 */
#include "shell/core/window_registry.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace qel {

struct WindowRegistry::Entry {
    // Lets the static destroy handler reach the map.
    WindowRegistry* owner;
    ShellWindow window;
    std::function<void(const std::string&)> page_replaced;
    gulong destroy_handler = 0;
    gulong load_handler = 0;
};

WindowRegistry::~WindowRegistry() {
    for (auto& [label, entry] : entries_) {
        g_signal_handler_disconnect(entry->window.window, entry->destroy_handler);
        g_signal_handler_disconnect(entry->window.view, entry->load_handler);
        delete entry;
    }
}

void WindowRegistry::add(const std::string& label, GtkWindow* window, WebKitWebView* view,
                         std::function<void(const std::string&)> page_replaced) {
    auto* entry = new Entry{this, ShellWindow{label, window, view}, std::move(page_replaced)};
    // An old entry under this label goes first, through the same path as a destroyed window; left
    // connected, its later destroy would erase the new entry by label.
    if (auto old = entries_.find(label); old != entries_.end()) on_destroy(old->second->window.window, old->second);
    entry->destroy_handler = g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), entry);
    entry->load_handler = g_signal_connect(
        view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
            auto* e = static_cast<Entry*>(data);
            // Nothing may unwind into GLib.
            try {
                if (event == WEBKIT_LOAD_COMMITTED && e->page_replaced) e->page_replaced(e->window.label);
            } catch (...) {
            }
        }),
        entry);
    entries_[label] = entry;
}

void WindowRegistry::on_destroy(GtkWindow*, Entry* entry) {
    WindowRegistry* owner = entry->owner;
    g_signal_handler_disconnect(entry->window.window, entry->destroy_handler);
    g_signal_handler_disconnect(entry->window.view, entry->load_handler);
    // The label is read from the entry, so the erase comes before the delete.
    owner->entries_.erase(entry->window.label);
    delete entry;
}

// The pointer is valid until that window is destroyed or its label is added again.
const ShellWindow* WindowRegistry::find(std::string_view label) const {
    auto it = entries_.find(label);
    return it == entries_.end() ? nullptr : &it->second->window;
}

std::vector<std::string> WindowRegistry::labels() const {
    std::vector<std::string> out;
    for (const auto& [label, entry] : entries_) out.push_back(label);
    return out;
}

}  // namespace qel

#include "shell/ui_thread.h"

#include <cstdio>
#include <exception>

#include <glib.h>

namespace qel {

bool on_ui_thread() { return g_main_context_is_owner(g_main_context_default()); }

namespace {

gboolean run_boxed(gpointer data) {
    // Exceptions never cross into GLib.
    try {
        (*static_cast<std::function<void()>*>(data))();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quelvane: UI task failed: %s\n", e.what());
    }
    return G_SOURCE_REMOVE;
}

void delete_boxed(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void run_on_ui_thread(std::function<void()> work) {
    auto* boxed = new std::function<void()>(std::move(work));
    if (on_ui_thread()) {
        run_boxed(boxed);
        delete_boxed(boxed);
        return;
    }
    // Always queued from elsewhere. g_main_context_invoke would instead take
    // the main context whenever the UI thread is between two iterations of
    // its loop and run the work right here, on a worker: GTK, WebKit and the
    // page's replies would then be used from two threads at once.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, run_boxed, boxed, delete_boxed);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}

}  // namespace qel

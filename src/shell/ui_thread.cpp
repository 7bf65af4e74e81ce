#include "shell/ui_thread.h"

#include <cstdio>
#include <exception>

#include <glib.h>

namespace qel {

bool on_ui_thread() { return g_main_context_is_owner(g_main_context_default()); }

void run_on_ui_thread(std::function<void()> work) {
    auto* boxed = new std::function<void()>(std::move(work));
    g_main_context_invoke_full(
        g_main_context_default(), G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            // Exceptions never cross into GLib.
            try {
                (*static_cast<std::function<void()>*>(data))();
            } catch (const std::exception& e) {
                std::fprintf(stderr, "quelvane: UI task failed: %s\n", e.what());
            }
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace qel

#pragma once
// Running work on the UI thread (the thread that runs the GLib main loop).

#include <functional>

namespace qel {

// Runs `work` on the UI thread: at once when called there, else soon after.
void run_on_ui_thread(std::function<void()> work);
bool on_ui_thread();

}  // namespace qel

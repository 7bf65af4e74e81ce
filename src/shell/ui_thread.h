#pragma once
// Running work on the UI thread (the thread that runs the GLib main loop).

#include <functional>

namespace qel {

// Runs `work` on the UI thread: at once when called from inside its loop
// (the thread then holds the main context), else queued for the loop's next
// iteration, never on the calling thread.
void run_on_ui_thread(std::function<void()> work);
// Whether the calling thread holds the main context: the UI thread inside
// its loop.
bool on_ui_thread();

}  // namespace qel

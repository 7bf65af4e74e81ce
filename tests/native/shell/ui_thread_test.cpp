// Work handed to the UI thread runs there, and only there: never on the
// thread that hands it over, also while the UI thread is between two
// iterations of its loop (when GLib's own invoke would take the context and
// run the work on the caller's thread).

#include <gtest/gtest.h>
#include <glib.h>

#include <atomic>
#include <thread>

#include "shell/ui_thread.h"

namespace qel {
namespace {

TEST(UiThreadTest, WorkFromAnotherThreadRunsOnTheLoopsThreadWhileTheLoopIsIdle) {
    const std::thread::id ui = std::this_thread::get_id();
    std::atomic<bool> ran{false};
    std::thread::id ran_on;
    // The loop is not iterating now: nobody holds the main context.
    std::thread([&] { run_on_ui_thread([&] { ran_on = std::this_thread::get_id(); ran = true; }); }).join();
    EXPECT_FALSE(ran) << "the work ran on the thread that handed it over";
    for (int i = 0; i < 1000 && !ran; ++i) g_main_context_iteration(nullptr, FALSE);
    ASSERT_TRUE(ran);
    EXPECT_EQ(ran_on, ui);
}

TEST(UiThreadTest, WorkFromInsideTheLoopRunsAtOnce) {
    bool inner = false;
    run_on_ui_thread([&] {
        // Inside the loop's dispatch this thread holds the main context.
        run_on_ui_thread([&] { inner = true; });
        EXPECT_TRUE(inner);
    });
    for (int i = 0; i < 1000 && !inner; ++i) g_main_context_iteration(nullptr, FALSE);
    EXPECT_TRUE(inner);
}

}  // namespace
}  // namespace qel

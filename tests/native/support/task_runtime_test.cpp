// The task runtime: task numbers over the whole process, and the texts of a
// blocking part that ends without a result.

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include "support/task_runtime.h"

namespace qel {
namespace {

std::string text_of(const std::expected<int, TaskFault>& outcome) {
    return outcome ? "value " + std::to_string(*outcome) : outcome.error().text;
}

TEST(TaskRuntimeNumbers, CountedOverAllRuntimesAndSeenByTheRunningTask) {
    TaskRuntime first(TaskRuntime::Options{.workers = 1});
    TaskRuntime second(TaskRuntime::Options{.workers = 1});
    EXPECT_EQ(TaskRuntime::current_task(), 0u) << "outside any task";

    std::promise<std::uint64_t> seen_a, seen_b;
    const std::uint64_t a = first.spawn([&] { seen_a.set_value(TaskRuntime::current_task()); });
    const std::uint64_t b = second.spawn([&] { seen_b.set_value(TaskRuntime::current_task()); });
    EXPECT_GT(a, 0u);
    EXPECT_EQ(b, a + 1) << "one count shared by both runtimes";
    EXPECT_EQ(seen_a.get_future().get(), a);
    EXPECT_EQ(seen_b.get_future().get(), b);

    // Blocking work is a task of its own; the task that waits for it is
    // resumed under its own number.
    struct Seen {
        std::uint64_t outer = 0, blocking = 0, in_work = 0, in_resume = 0;
    };
    std::promise<Seen> seen;
    first.spawn([&] {
        // One worker: the resume runs only after this task has ended.
        auto s = std::make_shared<Seen>();
        s->outer = TaskRuntime::current_task();
        s->blocking = first.spawn_blocking<int>(
            [s] {
                s->in_work = TaskRuntime::current_task();
                return 1;
            },
            [&seen, s](std::expected<int, TaskFault>) {
                s->in_resume = TaskRuntime::current_task();
                seen.set_value(*s);
            });
    });
    const Seen s = seen.get_future().get();
    EXPECT_EQ(s.outer, b + 1);
    EXPECT_EQ(s.blocking, s.outer + 1);
    EXPECT_EQ(s.in_work, s.blocking);
    EXPECT_EQ(s.in_resume, s.outer);
}

// A message that is not UTF-8 must still give a fault text.
struct RawMessage : std::exception {
    const char* what() const noexcept override { return "bad \xff byte"; }
};

TEST(TaskRuntimeFaults, PanicTextsNameTheTaskAndQuoteTheMessage) {
    TaskRuntime runtime(TaskRuntime::Options{.workers = 2, .max_blocking_threads = 2});
    struct Case {
        std::move_only_function<int()> work;
        std::string tail;  // after "task N"
    };
    Case cases[] = {
        {[]() -> int { throw std::runtime_error("disk gone"); }, R"( panicked with message "disk gone")"},
        {[]() -> int { throw std::runtime_error("say \"hi\"\n\tC:\\dir"); },
         R"( panicked with message "say \"hi\"\n\tC:\\dir")"},
        {[]() -> int { throw std::runtime_error(""); }, R"( panicked with message "")"},
        {[]() -> int { throw std::runtime_error("ดิสก์หาย"); }, R"( panicked with message "ดิสก์หาย")"},
        {[]() -> int { throw RawMessage(); }, " panicked with message \"bad \xEF\xBF\xBD byte\""},
        {[]() -> int { throw 42; }, " panicked"},
        {[]() -> int { return 7; }, ""},
    };
    for (Case& c : cases) {
        std::promise<std::string> ended;
        const std::uint64_t task = runtime.spawn_blocking<int>(
            std::move(c.work), [&](std::expected<int, TaskFault> outcome) { ended.set_value(text_of(outcome)); });
        const std::string expected = c.tail.empty() ? "value 7" : "task " + std::to_string(task) + c.tail;
        EXPECT_EQ(ended.get_future().get(), expected);
    }
}

TEST(TaskRuntimeFaults, ShutdownCancelsBlockingWorkThatNoThreadTook) {
    auto runtime = std::make_unique<TaskRuntime>(TaskRuntime::Options{.workers = 1, .max_blocking_threads = 1});
    TaskRuntime* live = runtime.get();

    std::promise<void> running_started, release_running;
    std::promise<std::string> running_end, queued_end, late_end;
    std::atomic<bool> queued_ran{false}, late_ran{false};
    std::uint64_t late = 0;

    runtime->spawn_blocking<int>(
        [&] {
            running_started.set_value();
            release_running.get_future().wait();
            return 1;
        },
        [&](std::expected<int, TaskFault> outcome) {
            // Work handed over while the runtime is going never starts.
            late = live->spawn_blocking<int>(
                [&] {
                    late_ran = true;
                    return 3;
                },
                [&](std::expected<int, TaskFault> o) { late_end.set_value(text_of(o)); });
            running_end.set_value(text_of(outcome));
        });
    running_started.get_future().wait();
    // The only blocking thread is busy, so this one waits in the queue.
    const std::uint64_t queued = runtime->spawn_blocking<int>(
        [&] {
            queued_ran = true;
            return 2;
        },
        [&](std::expected<int, TaskFault> outcome) { queued_end.set_value(text_of(outcome)); });

    std::thread shutdown([&] { runtime.reset(); });
    // The queued work is cancelled before the running one has ended.
    EXPECT_EQ(queued_end.get_future().get(), "task " + std::to_string(queued) + " was cancelled");
    release_running.set_value();
    EXPECT_EQ(running_end.get_future().get(), "value 1") << "running work ends normally";
    EXPECT_EQ(late_end.get_future().get(), "task " + std::to_string(late) + " was cancelled");
    shutdown.join();
    EXPECT_FALSE(queued_ran.load());
    EXPECT_FALSE(late_ran.load());
}

}  // namespace
}  // namespace qel

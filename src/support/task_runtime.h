#pragma once
// The process's task runtime: a few worker threads that run short tasks, and a
// pool for blocking work that grows on demand. A task that must wait for
// something outside the process hands the waiting to the blocking pool and is
// resumed on a worker when the waiting is over, so no worker is held while it
// waits. Nothing unwinds out of a thread entry: a task's exception is caught
// there, and blocking work that throws resumes its task with a fault.
//
// Every task gets a number, counted from 1 over the whole process (all
// runtimes share the count), so a fault can say which task it was.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qel {

// Why blocking work gave no result. `text` is the whole account, naming the
// task: "task 7 was cancelled", "task 7 panicked with message \"disk gone\"",
// "task 7 panicked", or that no thread could be had for it.
struct TaskFault {
    std::string text;
};

// The fault texts, by themselves.
std::string task_cancelled_text(std::uint64_t task);
// For the exception being handled: its message (from std::exception) as a
// JSON string, or no message for anything else. Call inside a catch block.
std::string task_panicked_text(std::uint64_t task);

class TaskRuntime {
public:
    struct Options {
        std::size_t workers = 2;
        std::size_t max_blocking_threads = 512;  // beyond this, blocking work queues
        std::chrono::milliseconds blocking_idle = std::chrono::seconds(10);
    };

    TaskRuntime() : TaskRuntime(Options{}) {}
    explicit TaskRuntime(Options options);
    TaskRuntime(const TaskRuntime&) = delete;
    TaskRuntime& operator=(const TaskRuntime&) = delete;
    // Blocking work that no thread has taken yet is cancelled: its task is
    // resumed with "task N was cancelled" instead. Then waits for running
    // blocking work to end and runs every queued task before the workers go.
    ~TaskRuntime();

    // The process's one runtime, made by its first user; it lives until the
    // process ends.
    static TaskRuntime& shared();

    // The number of the task running on the calling thread; 0 outside tasks.
    // A task resumed after blocking work keeps the number it had.
    static std::uint64_t current_task();

    // Queues `task` for a worker thread; returns its number at once.
    std::uint64_t spawn(std::move_only_function<void()> task);

    // Runs `work` on a thread of the blocking pool, as a task of its own
    // whose number is returned; when it ends, `resume` runs on a worker with
    // its result, or with the fault that ended it.
    template <class T>
    std::uint64_t spawn_blocking(std::move_only_function<T()> work,
                                 std::move_only_function<void(std::expected<T, TaskFault>)> resume) {
        struct Carried {
            std::move_only_function<T()> work;
            std::move_only_function<void(std::expected<T, TaskFault>)> resume;
        };
        auto carried = std::make_shared<Carried>(Carried{std::move(work), std::move(resume)});
        const std::uint64_t number = next_task_number();
        const std::uint64_t waiting_task = current_task();
        run_blocking(BlockingJob{
            number,
            [this, carried, number, waiting_task] {
                std::expected<T, TaskFault> outcome = std::unexpected(TaskFault{});
                try {
                    outcome = carried->work();
                } catch (...) {
                    outcome = std::unexpected(TaskFault{task_panicked_text(number)});
                }
                enqueue(waiting_task,
                        [carried, outcome = std::move(outcome)]() mutable { carried->resume(std::move(outcome)); });
            },
            [this, carried, waiting_task](TaskFault fault) {
                enqueue(waiting_task,
                        [carried, fault = std::move(fault)]() mutable { carried->resume(std::unexpected(fault)); });
            }});
        return number;
    }

private:
    struct Task {
        std::uint64_t number = 0;
        std::move_only_function<void()> run;
    };
    struct BlockingJob {
        std::uint64_t number = 0;
        std::move_only_function<void()> run;
        // Resumes the waiting task with `fault` when the work will never run.
        std::move_only_function<void(TaskFault fault)> end_unrun;
    };

    static std::uint64_t next_task_number();
    // Queues `run` for a worker, as task `number`.
    void enqueue(std::uint64_t number, std::move_only_function<void()> run);
    // `job` on a blocking thread, or ended unrun when the runtime is going or
    // no thread can be had for it.
    void run_blocking(BlockingJob job);
    void worker_loop();
    void blocking_loop();

    Options options_;
    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable blocking_ready_;
    std::condition_variable blocking_gone_;
    std::deque<Task> tasks_;
    std::deque<BlockingJob> blocking_jobs_;
    std::size_t blocking_threads_ = 0;
    std::size_t idle_blocking_threads_ = 0;
    bool draining_ = false;  // the runtime is going: blocking work is cancelled, idle threads leave
    bool stopping_ = false;  // the workers leave once the queue is empty
    std::vector<std::thread> workers_;
};

}  // namespace qel

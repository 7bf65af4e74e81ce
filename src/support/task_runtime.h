#pragma once
// The process's task runtime: a few worker threads that run short tasks, and a
// pool for blocking work that grows on demand. A task that must wait for
// something outside the process hands the waiting to the blocking pool and is
// resumed on a worker when the waiting is over, so no worker is held while it
// waits. Nothing unwinds out of a thread entry: a task's exception is caught
// there, and blocking work that throws resumes its task with a fault.

#include <chrono>
#include <condition_variable>
#include <cstddef>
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

// Why blocking work gave no result: it threw, or no thread could run it.
struct TaskFault {
    std::string text;
};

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
    // Runs what is queued, then waits for running blocking work to end.
    ~TaskRuntime();

    // The process's one runtime, made by its first user; it lives until the
    // process ends.
    static TaskRuntime& shared();

    // Queues `task` for a worker thread; returns at once.
    void spawn(std::move_only_function<void()> task);

    // Runs `work` on a thread of the blocking pool; when it ends, `resume`
    // runs on a worker with its result, or with the fault that ended it.
    template <class T>
    void spawn_blocking(std::move_only_function<T()> work,
                        std::move_only_function<void(std::expected<T, TaskFault>)> resume) {
        struct Carried {
            std::move_only_function<T()> work;
            std::move_only_function<void(std::expected<T, TaskFault>)> resume;
        };
        auto carried = std::make_shared<Carried>(Carried{std::move(work), std::move(resume)});
        run_blocking(
            [this, carried] {
                std::expected<T, TaskFault> outcome = std::unexpected(TaskFault{});
                try {
                    outcome = carried->work();
                } catch (const std::exception& e) {
                    outcome = std::unexpected(TaskFault{std::string("blocking task failed: ") + e.what()});
                } catch (...) {
                    outcome = std::unexpected(TaskFault{"blocking task failed"});
                }
                spawn([carried, outcome = std::move(outcome)]() mutable { carried->resume(std::move(outcome)); });
            },
            [this, carried](const std::string& why) {
                spawn([carried, why] { carried->resume(std::unexpected(TaskFault{why})); });
            });
    }

private:
    // `job` on a blocking thread; `cannot_start` (on the calling thread) when
    // no thread can be had for it.
    void run_blocking(std::move_only_function<void()> job,
                      std::move_only_function<void(const std::string&)> cannot_start);
    void worker_loop();
    void blocking_loop();

    Options options_;
    std::mutex mutex_;
    std::condition_variable work_ready_;
    std::condition_variable blocking_ready_;
    std::condition_variable blocking_gone_;
    std::deque<std::move_only_function<void()>> tasks_;
    std::deque<std::move_only_function<void()>> blocking_jobs_;
    std::size_t blocking_threads_ = 0;
    std::size_t idle_blocking_threads_ = 0;
    bool draining_ = false;  // the runtime is going: idle blocking threads leave
    bool stopping_ = false;  // the workers leave once the queue is empty
    std::vector<std::thread> workers_;
};

}  // namespace qel

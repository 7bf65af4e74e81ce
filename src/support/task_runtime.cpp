#include "support/task_runtime.h"

#include <atomic>
#include <cstdio>
#include <system_error>

#include <nlohmann/json.hpp>

namespace qel {

namespace {

// One count for every runtime of the process.
std::atomic<std::uint64_t> last_task_number{0};

thread_local std::uint64_t running_task = 0;

// Marks the calling thread as running `number` for the length of a task.
class RunningTask {
public:
    explicit RunningTask(std::uint64_t number) : previous_(running_task) { running_task = number; }
    RunningTask(const RunningTask&) = delete;
    RunningTask& operator=(const RunningTask&) = delete;
    ~RunningTask() { running_task = previous_; }

private:
    std::uint64_t previous_;
};

// A task's exception stops at the thread entry; the task is over.
void run_guarded(std::uint64_t number, std::move_only_function<void()>& task) {
    RunningTask running(number);
    try {
        task();
    } catch (...) {
        const std::string text = task_panicked_text(number);
        std::fprintf(stderr, "quelvane: %s\n", text.c_str());
    }
}

}  // namespace

std::string task_cancelled_text(std::uint64_t task) { return "task " + std::to_string(task) + " was cancelled"; }

std::string task_panicked_text(std::uint64_t task) {
    const std::string prefix = "task " + std::to_string(task) + " panicked";
    try {
        throw;
    } catch (const std::exception& e) {
        // The message as a JSON string; bytes that are not UTF-8 must not
        // make the account itself fail.
        return prefix + " with message " +
               nlohmann::json(e.what()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (...) {
        return prefix;
    }
}

TaskRuntime::TaskRuntime(Options options) : options_(options) {
    if (options_.workers == 0) options_.workers = 1;
    if (options_.max_blocking_threads == 0) options_.max_blocking_threads = 1;
    for (std::size_t i = 0; i < options_.workers; ++i) workers_.emplace_back([this] { worker_loop(); });
}

TaskRuntime::~TaskRuntime() {
    std::deque<BlockingJob> unstarted;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        draining_ = true;
        unstarted.swap(blocking_jobs_);
    }
    blocking_ready_.notify_all();  // idle blocking threads leave at once
    for (BlockingJob& job : unstarted) {
        job.run = nullptr;
        job.end_unrun(TaskFault{task_cancelled_text(job.number)});
    }
    {
        // Running blocking work still resumes its tasks, so the workers stay
        // until the blocking pool is empty.
        std::unique_lock<std::mutex> hold(mutex_);
        blocking_gone_.wait(hold, [this] { return blocking_threads_ == 0; });
        stopping_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

TaskRuntime& TaskRuntime::shared() {
    // Made once, by whoever comes first; never torn down, because detached
    // blocking work may still use it while the process ends.
    static TaskRuntime* runtime = new TaskRuntime();
    return *runtime;
}

std::uint64_t TaskRuntime::current_task() { return running_task; }

std::uint64_t TaskRuntime::next_task_number() { return last_task_number.fetch_add(1) + 1; }

std::uint64_t TaskRuntime::spawn(std::move_only_function<void()> task) {
    const std::uint64_t number = next_task_number();
    enqueue(number, std::move(task));
    return number;
}

void TaskRuntime::enqueue(std::uint64_t number, std::move_only_function<void()> run) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        tasks_.push_back(Task{number, std::move(run)});
    }
    work_ready_.notify_one();
}

void TaskRuntime::worker_loop() {
    for (;;) {
        Task task;
        {
            std::unique_lock<std::mutex> hold(mutex_);
            work_ready_.wait(hold, [this] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty()) return;  // stopping, and nothing left
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        run_guarded(task.number, task.run);
    }
}

void TaskRuntime::run_blocking(BlockingJob job) {
    std::unique_lock<std::mutex> hold(mutex_);
    if (draining_) {
        hold.unlock();
        job.run = nullptr;
        job.end_unrun(TaskFault{task_cancelled_text(job.number)});
        return;
    }
    blocking_jobs_.push_back(std::move(job));
    if (idle_blocking_threads_ >= blocking_jobs_.size() || blocking_threads_ >= options_.max_blocking_threads) {
        hold.unlock();
        blocking_ready_.notify_one();
        return;
    }
    ++blocking_threads_;
    try {
        std::thread([this] { blocking_loop(); }).detach();
    } catch (const std::system_error& e) {
        --blocking_threads_;
        if (blocking_threads_ > 0) return;  // a running blocking thread takes it later
        // No thread will ever take it: it ends as a fault instead.
        BlockingJob unstarted = std::move(blocking_jobs_.back());
        blocking_jobs_.pop_back();
        blocking_gone_.notify_all();
        hold.unlock();
        unstarted.run = nullptr;
        unstarted.end_unrun(TaskFault{"task " + std::to_string(unstarted.number) +
                                      " could not start: no thread for blocking work (" + e.what() + ")"});
    }
}

void TaskRuntime::blocking_loop() {
    std::unique_lock<std::mutex> hold(mutex_);
    for (;;) {
        if (blocking_jobs_.empty()) {
            ++idle_blocking_threads_;
            const bool woken = blocking_ready_.wait_for(hold, options_.blocking_idle,
                                                        [this] { return draining_ || !blocking_jobs_.empty(); });
            --idle_blocking_threads_;
            if (!woken || blocking_jobs_.empty()) break;  // idle too long, or stopping
        }
        BlockingJob job = std::move(blocking_jobs_.front());
        blocking_jobs_.pop_front();
        hold.unlock();
        run_guarded(job.number, job.run);
        job = BlockingJob{};  // released before the lock is taken again
        hold.lock();
    }
    --blocking_threads_;
    // Told under the lock: once it is released the runtime may be gone, and
    // this thread touches nothing of it any more.
    if (blocking_threads_ == 0) blocking_gone_.notify_all();
}

}  // namespace qel

#include "support/task_runtime.h"

#include <cstdio>
#include <system_error>

namespace qel {

namespace {

// A task's exception stops at the thread entry; the task is over.
void run_guarded(std::move_only_function<void()>& task) {
    try {
        task();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quelvane: task failed: %s\n", e.what());
    } catch (...) {
        std::fputs("quelvane: task failed\n", stderr);
    }
}

}  // namespace

TaskRuntime::TaskRuntime(Options options) : options_(options) {
    if (options_.workers == 0) options_.workers = 1;
    if (options_.max_blocking_threads == 0) options_.max_blocking_threads = 1;
    for (std::size_t i = 0; i < options_.workers; ++i) workers_.emplace_back([this] { worker_loop(); });
}

TaskRuntime::~TaskRuntime() {
    {
        std::unique_lock<std::mutex> hold(mutex_);
        // Blocking work may still resume tasks, so the workers stay until the
        // blocking pool is empty; idle blocking threads leave at once.
        draining_ = true;
        blocking_ready_.notify_all();
        blocking_gone_.wait(hold, [this] { return blocking_threads_ == 0 && blocking_jobs_.empty(); });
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

void TaskRuntime::spawn(std::move_only_function<void()> task) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        tasks_.push_back(std::move(task));
    }
    work_ready_.notify_one();
}

void TaskRuntime::worker_loop() {
    for (;;) {
        std::move_only_function<void()> task;
        {
            std::unique_lock<std::mutex> hold(mutex_);
            work_ready_.wait(hold, [this] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty()) return;  // stopping, and nothing left
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        run_guarded(task);
    }
}

void TaskRuntime::run_blocking(std::move_only_function<void()> job,
                               std::move_only_function<void(const std::string&)> cannot_start) {
    std::unique_lock<std::mutex> hold(mutex_);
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
        std::move_only_function<void()> unstarted = std::move(blocking_jobs_.back());
        blocking_jobs_.pop_back();
        hold.unlock();
        blocking_gone_.notify_all();
        unstarted = nullptr;
        cannot_start(std::string("cannot start a thread for blocking work: ") + e.what());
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
        std::move_only_function<void()> job = std::move(blocking_jobs_.front());
        blocking_jobs_.pop_front();
        hold.unlock();
        run_guarded(job);
        job = nullptr;  // released before the lock is taken again
        hold.lock();
    }
    --blocking_threads_;
    const bool last = blocking_threads_ == 0;
    hold.unlock();
    if (last) blocking_gone_.notify_all();
}

}  // namespace qel

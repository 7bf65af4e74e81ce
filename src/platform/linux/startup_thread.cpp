/*
 * Runs a function on a new thread with a stack size the caller picks and blocks until it ends. The
 * function moves to the heap, and the new thread frees it after running it. A pthread call that
 * fails comes back as a ThreadError with the text of its return code.
 */
#include "platform/startup_thread.h"

#include "platform/os_error_text.h"

#include <pthread.h>

#include <cstring>
#include <memory>

namespace qel::platform {
namespace {

void* thread_entry(void* arg) {
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(arg));
    (*body)();  // the body catches its own failures
    return nullptr;
}

}  // namespace

std::expected<void, ThreadError> run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> body) {
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0) return std::unexpected(ThreadError{ThreadFailure::cannot_create, os_error_text(rc)});
    // Linux reserves the stack lazily: the size is address space, not memory.
    int rc = pthread_attr_setstacksize(&attr, stack_bytes);
    pthread_t thread;
    auto* boxed = new std::function<void()>(std::move(body));
    // A refused stack size skips the start and keeps its code for the error path below.
    if (rc == 0) rc = pthread_create(&thread, &attr, thread_entry, boxed);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete boxed;
        return std::unexpected(ThreadError{ThreadFailure::cannot_create, os_error_text(rc)});
    }
    if (int join = pthread_join(thread, nullptr); join != 0)
        return std::unexpected(ThreadError{ThreadFailure::cannot_join, os_error_text(join)});
    return {};
}

}  // namespace qel::platform

#pragma once
// Running one piece of work on a thread of its own with a given stack
// reservation, and waiting for it.

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace qel::platform {

enum class ThreadFailure { cannot_create, cannot_join };

struct ThreadError {
    ThreadFailure failure;
    std::string system_text;  // the operating system's reason
};

// Starts `body` on a new thread whose stack reserves `stack_bytes`, and waits
// for it to end, with no time-out.
std::expected<void, ThreadError> run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> body);

}  // namespace qel::platform

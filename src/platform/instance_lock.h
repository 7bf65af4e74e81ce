#pragma once
// One running program per data folder: an exclusive lock on a file in that
// folder, held for as long as the lock object lives. The system lets it go
// when the process ends in any way, a kill included, so a crash never leaves
// the folder locked.

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace qel::platform {

class InstanceLock {
public:
    enum class Failure {
        held_elsewhere,  // another process holds the lock
        cannot_lock,     // the file could not be made or locked
    };
    struct Error {
        Failure failure;
        std::string message;
    };

    // Makes `file` (and its folder) when missing and locks it without waiting.
    static std::expected<InstanceLock, Error> take(const std::filesystem::path& file);

    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&&) = delete;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

    struct Held;

private:
    explicit InstanceLock(std::unique_ptr<Held> held);
    std::unique_ptr<Held> held_;
};

}  // namespace qel::platform

#include "platform/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <system_error>

#include "platform/os_error_text.h"
#include "platform/unique_fd.h"

namespace qel::platform {

// flock() locks belong to the open file description: closing the descriptor,
// or the end of the process, releases the lock. The descriptor is not handed
// to child processes, which would otherwise keep the folder locked after the
// program ended.
struct InstanceLock::Held {
    UniqueFd fd;
};

std::expected<InstanceLock, InstanceLock::Error> InstanceLock::take(const std::filesystem::path& file) {
    std::error_code made;
    std::filesystem::create_directories(file.parent_path(), made);
    if (made) return std::unexpected(Error{Failure::cannot_lock, file.parent_path().string() + ": " + made.message()});
    UniqueFd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) return std::unexpected(Error{Failure::cannot_lock, file.string() + ": " + os_error_text(errno)});
    int locked;
    do {
        locked = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const int error = errno;
        const Failure failure = error == EWOULDBLOCK ? Failure::held_elsewhere : Failure::cannot_lock;
        return std::unexpected(Error{failure, file.string() + ": " + os_error_text(error)});
    }
    return InstanceLock(std::make_unique<Held>(Held{std::move(fd)}));
}

InstanceLock::InstanceLock(std::unique_ptr<Held> held) : held_(std::move(held)) {}
InstanceLock::InstanceLock(InstanceLock&& other) noexcept = default;
InstanceLock::~InstanceLock() = default;

}  // namespace qel::platform

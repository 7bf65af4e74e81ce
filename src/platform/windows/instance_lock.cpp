#include "platform/instance_lock.h"

#include <windows.h>

#include <system_error>

#include "platform/os_error_text.h"
#include "platform/path_text.h"
#include "platform/windows/unique_handle.h"

namespace qel::platform {

// The lock is the file opened with no sharing at all: while this handle is
// open, every other open of the file fails with a sharing violation. Windows
// closes the handle when the process ends in any way, so the folder is free
// again after a crash. The handle is not inherited: a program the
// application starts must not keep the folder locked after it ends.
struct InstanceLock::Held {
    windows::UniqueHandle file;
};

std::expected<InstanceLock, InstanceLock::Error> InstanceLock::take(const std::filesystem::path& file) {
    std::error_code made;
    std::filesystem::create_directories(file.parent_path(), made);
    if (made) return std::unexpected(Error{Failure::cannot_lock, utf8_text(file.parent_path()) + ": " + made.message()});
    SECURITY_ATTRIBUTES not_inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    // A link in the place of the file is opened as itself (and refused
    // below), never followed to a file elsewhere; a folder cannot be opened
    // this way at all.
    windows::UniqueHandle handle(::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, &not_inherited,
                                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                               nullptr));
    if (!handle) {
        const DWORD error = ::GetLastError();
        const Failure failure = error == ERROR_SHARING_VIOLATION ? Failure::held_elsewhere : Failure::cannot_lock;
        return std::unexpected(Error{failure, utf8_text(file) + ": " + os_error_text(static_cast<int>(error))});
    }
    FILE_ATTRIBUTE_TAG_INFO kind{};
    if (!::GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &kind, sizeof kind))
        return std::unexpected(Error{Failure::cannot_lock, utf8_text(file) + ": " + os_error_text(static_cast<int>(::GetLastError()))});
    if (kind.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))
        return std::unexpected(Error{Failure::cannot_lock, utf8_text(file) + ": " + os_error_text(ERROR_CANT_ACCESS_FILE)});
    return InstanceLock(std::make_unique<Held>(Held{std::move(handle)}));
}

InstanceLock::InstanceLock(std::unique_ptr<Held> held) : held_(std::move(held)) {}
InstanceLock::InstanceLock(InstanceLock&& other) noexcept = default;
InstanceLock::~InstanceLock() = default;

}  // namespace qel::platform

/*
 * Moves an open Windows handle into a C runtime descriptor, and reads a handle's attributes, size
 * and times into a FileStatus. The first takes the handle over, the second only queries it; both
 * report failure as errno values.
 */
#include "platform/windows/file_handles.h"

#include <io.h>

#include <cerrno>

#include "platform/windows/file_errors.h"

namespace qel::platform::windows {
namespace {

// 100-nanosecond ticks since 1601 to Unix milliseconds.
std::int64_t unix_ms(LARGE_INTEGER ticks) {
    // One millisecond is 10000 ticks. 116444736010000000 ticks lie 10000000 past the start of 1970
    // and give 1000; earlier times come out negative.
    constexpr std::int64_t kTicksFrom1601To1970 = 116444736000000000LL;
    return (ticks.QuadPart - kTicksFrom1601To1970) / 10000;
}

}  // namespace

std::expected<UniqueFd, int> descriptor_of(HANDLE handle, int flags) {
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
    if (fd < 0) {
        ::CloseHandle(handle);
        return std::unexpected(EMFILE);
    }
    // Closing the descriptor now closes the handle too, so nobody may call CloseHandle on it
    // again.
    return UniqueFd(fd);
}

std::expected<FileStatus, int> status_of(HANDLE handle) {
    FILE_BASIC_INFO basic{};
    FILE_STANDARD_INFO standard{};
    if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
        !::GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard))
        return std::unexpected(errno_from_win32(::GetLastError()));
    FileStatus status;
    const DWORD attributes = basic.FileAttributes;
    // The reparse test comes first because a junction or folder link carries the directory
    // attribute too and would otherwise count as a folder.
    status.kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? FileKind::link
                  : (attributes & FILE_ATTRIBUTE_DIRECTORY)   ? FileKind::folder
                                                              : FileKind::file;
    status.size = status.kind == FileKind::file ? static_cast<std::uint64_t>(standard.EndOfFile.QuadPart) : 0;
    status.modified_ms = unix_ms(basic.LastWriteTime);
    status.accessed_ms = unix_ms(basic.LastAccessTime);
    // Windows has a read-only flag, not permission bits: the bits a Linux
    // file of that kind would show.
    const bool read_only = attributes & FILE_ATTRIBUTE_READONLY;
    status.permissions = status.kind == FileKind::folder ? (read_only ? 0555 : 0777) : (read_only ? 0444 : 0666);
    return status;
}

}  // namespace qel::platform::windows

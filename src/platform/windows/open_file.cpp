// OpenFile on Windows: the file's handle is held through a C runtime
// descriptor (which closes the handle with it), and the reads and writes go
// to the handle itself.
#include "platform/open_file.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>

#include "platform/windows/file_errors.h"
#include "platform/windows/file_handles.h"
#include "platform/windows/wide_text.h"

namespace qel::platform {

namespace {

// The handle is only borrowed: the descriptor still owns it, so it must not be closed through this
// value.
HANDLE handle_of(const UniqueFd& fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd.get())); }

// Has to come directly after the failed call, before another one changes the last error.
std::unexpected<int> last_error() { return std::unexpected(windows::errno_from_win32(::GetLastError())); }

}  // namespace

std::expected<OpenFile, int> open_for_reading_unfollowed(const std::string& path) {
    const std::wstring wide = windows::wide_from_utf8(path);
    if (wide.empty()) return std::unexpected(ENOENT);
    // Opened as the link itself when it is one, and then refused; a named
    // pipe is opened without waiting and refused by its kind.
    HANDLE handle = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                  nullptr);
    if (handle == INVALID_HANDLE_VALUE) return last_error();
    // From here fd owns the handle, so the refusal below closes the file simply by returning. The
    // raw handle stays usable while fd lives.
    auto fd = windows::descriptor_of(handle, _O_RDONLY);
    if (!fd) return std::unexpected(fd.error());
    FILE_ATTRIBUTE_TAG_INFO tag{};
    // Asks the opened handle, not the path, so the answer holds for this very file even if the
    // path is replaced meanwhile.
    if (::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) &&
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return std::unexpected(ELOOP);
    return OpenFile(std::move(*fd));
}

std::expected<std::size_t, int> OpenFile::read(std::span<char> buffer) {
    DWORD got = 0;
    // ReadFile counts in 32 bits, so one call asks for at most 1 GiB. A 5 GiB buffer gets 1 GiB or
    // less, and the caller must go by the returned count.
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
    if (!::ReadFile(handle_of(fd_), buffer.data(), size, &got, nullptr)) {
        // The end of the file and a pipe whose writer has closed both count as a normal end,
        // reported as 0 bytes.
        if (::GetLastError() == ERROR_HANDLE_EOF || ::GetLastError() == ERROR_BROKEN_PIPE) return 0;
        return last_error();
    }
    return got;
}

std::expected<void, int> OpenFile::write_all(std::string_view bytes) {
    // Each round drops what was written and goes on with the rest. After an error, the bytes of
    // earlier rounds stay in the file.
    while (!bytes.empty()) {
        DWORD written = 0;
        const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        if (!::WriteFile(handle_of(fd_), bytes.data(), size, &written, nullptr)) return last_error();
        // Without progress the loop would never end.
        if (written == 0) return std::unexpected(EIO);
        bytes.remove_prefix(written);
    }
    return {};
}

// Returns the new position counted from the start: offset -10 from the end of a 100-byte file
// gives 90.
std::expected<std::uint64_t, int> OpenFile::seek(std::int64_t offset, SeekFrom from) {
    LARGE_INTEGER distance{};
    distance.QuadPart = offset;
    LARGE_INTEGER position{};
    const DWORD method = from == SeekFrom::start ? FILE_BEGIN : from == SeekFrom::current ? FILE_CURRENT : FILE_END;
    if (!::SetFilePointerEx(handle_of(fd_), distance, &position, method)) return last_error();
    return static_cast<std::uint64_t>(position.QuadPart);
}

std::expected<FileStatus, int> OpenFile::status() const { return windows::status_of(handle_of(fd_)); }

std::expected<void, int> OpenFile::truncate(std::uint64_t length) {
    // Sets the length directly, without a seek to the new end first. A length beyond the present
    // end makes the file longer.
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
    if (!::SetFileInformationByHandle(handle_of(fd_), FileEndOfFileInfo, &end, sizeof end)) return last_error();
    return {};
}

}  // namespace qel::platform

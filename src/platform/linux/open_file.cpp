/*
 * Wraps the POSIX file calls so that a failed call comes back as its errno value. An opened
 * descriptor goes into a UniqueFd held by OpenFile, and read, write_all and seek all work at that
 * descriptor's single file position. Status goes through one conversion from struct stat.
 */
#include "platform/open_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/file_status_linux.h"

namespace qel::platform {

FileStatus file_status_of(const struct stat& info) {
    auto unix_ms = [](const struct timespec& t) {
        // Drops what lies below a millisecond: 5 s and 1,999,999 ns give 5001.
        return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
    };
    FileStatus status;
    status.kind = S_ISREG(info.st_mode)   ? FileKind::file
                  : S_ISDIR(info.st_mode) ? FileKind::folder
                  : S_ISLNK(info.st_mode) ? FileKind::link
                                          : FileKind::other;
    status.size = static_cast<std::uint64_t>(info.st_size);
    status.modified_ms = unix_ms(info.st_mtim);
    status.accessed_ms = unix_ms(info.st_atim);
    // Keeps the permission, set-ID and sticky bits without the file type: 0100644 becomes 0644.
    status.permissions = info.st_mode & 07777;
    return status;
}

std::expected<OpenFile, int> open_for_reading_unfollowed(const std::string& path) {
    // O_NOFOLLOW refuses a link only as the last part of the path; O_NONBLOCK keeps a FIFO without
    // a writer from blocking the open.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd) return std::unexpected(errno);
    return OpenFile(std::move(fd));
}

std::expected<std::size_t, int> OpenFile::read(std::span<char> buffer) {
    for (;;) {
        const ssize_t n = ::read(fd_.get(), buffer.data(), buffer.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::unexpected(errno);
    }
}

std::expected<void, int> OpenFile::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno);
        }
        // A write may take only part: after 4 of 10 bytes the loop goes on with the last 6.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

std::expected<std::uint64_t, int> OpenFile::seek(std::int64_t offset, SeekFrom from) {
    const int whence = from == SeekFrom::start ? SEEK_SET : from == SeekFrom::current ? SEEK_CUR : SEEK_END;
    const off_t position = ::lseek(fd_.get(), static_cast<off_t>(offset), whence);
    if (position < 0) return std::unexpected(errno);
    return static_cast<std::uint64_t>(position);
}

std::expected<FileStatus, int> OpenFile::status() const {
    struct stat info {};
    if (::fstat(fd_.get(), &info) != 0) return std::unexpected(errno);
    return file_status_of(info);
}

std::expected<void, int> OpenFile::truncate(std::uint64_t length) {
    if (::ftruncate(fd_.get(), static_cast<off_t>(length)) != 0) return std::unexpected(errno);
    return {};
}

}  // namespace qel::platform

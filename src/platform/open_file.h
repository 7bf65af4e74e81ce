#pragma once
// A file held open by the program, and what it can tell about itself and
// about other files. Errors are errno values; a Windows build maps its own
// codes onto them.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace qel::platform {

enum class FileKind { file, folder, link, other };

struct FileStatus {
    FileKind kind = FileKind::other;
    std::uint64_t size = 0;
    std::int64_t modified_ms = 0;  // Unix milliseconds
    std::int64_t accessed_ms = 0;
    std::uint32_t permissions = 0;  // the Unix permission bits (07777)
};

// How to open a file: for reading when neither writing nor appending.
struct FileOpening {
    bool read = false;
    bool write = false;
    bool append = false;
    bool truncate = false;
    bool create = false;
    bool create_new = false;     // fails when the file is there already
    std::uint32_t mode = 0666;  // of a new file; the umask applies
};

enum class SeekFrom { start, current, end };

class OpenFile {
public:
    explicit OpenFile(UniqueFd fd) : fd_(std::move(fd)) {}

    // Up to `buffer.size()` bytes; 0 at the end of the file.
    std::expected<std::size_t, int> read(std::span<char> buffer);
    // All of `bytes`, or the error that stopped it.
    std::expected<void, int> write_all(std::string_view bytes);
    // The new position.
    std::expected<std::uint64_t, int> seek(std::int64_t offset, SeekFrom from);
    std::expected<FileStatus, int> status() const;
    std::expected<void, int> truncate(std::uint64_t length);

private:
    friend class FolderRoot;
    UniqueFd fd_;
};

// Opens the file at the full path `path` for reading. A link at the end of
// the path is not followed (ELOOP), and naming a pipe does not wait for a
// writer to come: the open returns, and the caller refuses what is no plain
// file by its status.
std::expected<OpenFile, int> open_for_reading_unfollowed(const std::string& path);

// Reads the file to its end, handing each chunk to `sink` (which returns 0
// or an errno value that stops the reading).
template <class Sink>
std::expected<void, int> read_to_end(OpenFile& file, Sink&& sink) {
    char buffer[64 * 1024];
    for (;;) {
        auto got = file.read(buffer);
        if (!got) return std::unexpected(got.error());
        if (*got == 0) return {};
        if (int error = sink(std::string_view(buffer, *got)); error != 0) return std::unexpected(error);
    }
}

}  // namespace qel::platform

/*
 * Replaces a file's content through a temporary file in the same folder. write_whole_file finds
 * the real target and its parent folder, creates the temporary file, lets the caller's `fill`
 * write it, and renames it over the target. The order fill, fsync, close, rename matters: renaming
 * earlier could leave the target's name on content that never reached the disk. On an early return
 * TemporaryFile removes the new file and UniqueFd closes it.
 */
#include "shell/services/file_access/whole_file_write.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace qel::fs_access {
namespace {

std::string temporary_name() {
    unsigned char random[8];
    randombytes_buf(random, sizeof random);
    // Eight random bytes become 16 hex digits, and the 17th char is the terminating NUL that
    // sodium_bin2hex writes.
    char hex[sizeof random * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, random, sizeof random);
    return std::string(kWholeFileTemporaryPrefix) + hex + std::string(kWholeFileTemporarySuffix);
}

// Removes the new file unless it took the target's name.
class TemporaryFile {
public:
    // `folder` is borrowed, so its owner must outlive this object; in write_whole_file `parent` is
    // declared earlier and therefore destroyed later.
    TemporaryFile(int folder, std::string name) : folder_(folder), name_(std::move(name)) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (!renamed_) unlinkat(folder_, name_.c_str(), 0);
    }
    const std::string& name() const { return name_; }
    void mark_renamed() { renamed_ = true; }

private:
    int folder_;
    std::string name_;
    bool renamed_ = false;
};

}  // namespace

int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A write may take fewer bytes than offered; the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

std::expected<void, int> write_whole_file(const FolderRoot& root, std::string_view below,
                                          const std::function<int(int fd)>& fill, const WholeFileOptions& options) {
    // Links are resolved first because a rename onto a link would replace the link and not the
    // file it leads to.
    auto final_below = root.follow_last_links(below);
    if (!final_below) return std::unexpected(final_below.error());
    if (final_below->empty()) return std::unexpected(EISDIR);  // the folder itself
    auto parent = root.parent_of(*final_below);
    if (!parent) return std::unexpected(parent.error());
    const int folder = parent->folder.get();

    struct stat existing {};
    const bool exists = fstatat(folder, parent->name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT) return std::unexpected(errno);
    if (exists && options.create_new) return std::unexpected(EEXIST);
    if (!exists && !options.create) return std::unexpected(ENOENT);
    if (exists && S_ISDIR(existing.st_mode)) return std::unexpected(EISDIR);

    std::optional<TemporaryFile> temporary;
    UniqueFd file;
    // Only a name clash is worth another try, with a fresh name each time; after eight clashes the
    // call ends with EEXIST.
    for (int attempt = 0; attempt < 8 && !file.valid(); ++attempt) {
        temporary.emplace(folder, temporary_name());
        file.reset(openat(folder, temporary->name().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          options.mode.value_or(0666)));
        if (!file.valid()) {
            const int error = errno;
            // The name belongs to somebody else's file or to none, so the destructor must not
            // unlink it.
            temporary->mark_renamed();  // nothing of ours to remove
            if (error != EEXIST) return std::unexpected(error);
        }
    }
    if (!file.valid()) return std::unexpected(EEXIST);
    // fchmod ignores the umask, so an existing 0664 stays 0664 even where openat created the file
    // as 0644.
    if (exists && fchmod(file.get(), existing.st_mode & 07777) != 0) return std::unexpected(errno);
    if (int error = fill(file.get()); error != 0) return std::unexpected(error);
    if (fsync(file.get()) != 0) return std::unexpected(errno);
    if (::close(file.get()) != 0) {
        const int error = errno;
        // The descriptor is given up even after a failed close, or UniqueFd would close the same
        // number again.
        static_cast<void>(file.release());
        return std::unexpected(error);
    }
    static_cast<void>(file.release());
    if (renameat(folder, temporary->name().c_str(), folder, parent->name.c_str()) != 0) return std::unexpected(errno);
    temporary->mark_renamed();
    // The rename itself reaches the disk with the folder.
    UniqueFd listing(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // EINVAL and EROFS are tolerated, as some file systems cannot flush a folder.
    if (listing.valid() && fsync(listing.get()) != 0 && errno != EINVAL && errno != EROFS)
        return std::unexpected(errno);
    return {};
}

}  // namespace qel::fs_access

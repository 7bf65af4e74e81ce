// What FolderRoot changes and lists beneath its folder: listing, making,
// removing and renaming, and whole-file writes.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/folder_root_linux.h"

namespace qel::platform {
namespace {

// closedir also closes the descriptor under the listing, so a number got from dirfd is good only
// while the DirPtr lives.
struct CloseDir {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, CloseDir>;

// A listing over `fd`, which it takes over.
std::expected<DirPtr, int> listing_of(UniqueFd fd) {
    DIR* dir = fdopendir(fd.get());
    if (!dir) return std::unexpected(errno);
    // Released only once fdopendir has succeeded, because from then on the DIR closes the
    // descriptor. On failure it still belongs to `fd`, which closes it on return.
    static_cast<void>(fd.release());
    return DirPtr(dir);
}

// Only the exact names "." and ".." match; ".a" and "..." are ordinary entries. remove_tree relies
// on this to stay out of the folder itself and its parent.
bool is_dot_or_dotdot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

FileKind kind_of(mode_t mode) {
    return S_ISREG(mode) ? FileKind::file : S_ISDIR(mode) ? FileKind::folder : S_ISLNK(mode) ? FileKind::link
                                                                                            : FileKind::other;
}

// Removes the folder `name` in `parent` with everything in it, following
// no link.
int remove_tree(int parent, const char* name) {
    UniqueFd fd(openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return errno;
    auto dir = listing_of(std::move(fd));
    if (!dir) return dir.error();
    const int here = dirfd(dir->get());
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared before each read, because the calls in the loop may leave an old value behind.
    errno = 0;
    while (dirent* entry = readdir(dir->get())) {
        if (is_dot_or_dotdot(entry->d_name)) continue;
        struct stat info {};
        // Looks at the entry itself, so a link to a folder is unlinked like a file and what it
        // points to is left alone.
        if (fstatat(here, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
        int error = S_ISDIR(info.st_mode) ? remove_tree(here, entry->d_name)
                                          : (unlinkat(here, entry->d_name, 0) == 0 ? 0 : errno);
        if (error != 0) return error;
        errno = 0;
    }
    if (errno != 0) return errno;
    return unlinkat(parent, name, AT_REMOVEDIR) == 0 ? 0 : errno;
}

// Removes the new file unless it took the target's name.
class TemporaryFile {
public:
    // `folder` is borrowed, not owned: its descriptor must stay open until this object is gone, as
    // the destructor unlinks through it.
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

// Turns the 0-or-errno form of the system calls here into the result type of the public methods.
std::expected<void, int> done_or(int error) {
    if (error != 0) return std::unexpected(error);
    return {};
}

}  // namespace

int rename_without_replacing(int folder, const char* from, const char* to, bool kernel_flag) {
    // The kernel does it in one step. A file system that refuses the flag
    // (some network ones) still refuses to link over a name, so the file is
    // linked to its name and the temporary name removed. Where neither is to
    // be had, a last look before the rename leaves only the shortest window.
    if (kernel_flag) {
        if (renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) return 0;
        // These three mean that the flag or the call is not supported, so the next way is tried.
        // Other errors, EEXIST for a taken name among them, are the answer.
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
    }
    // linkat fails with EEXIST when `to` exists, which gives the same promise as the kernel's
    // flag.
    if (linkat(folder, from, folder, to, 0) == 0) {
        unlinkat(folder, from, 0);
        return 0;
    }
    // EPERM is what a file system without hard links answers.
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return errno;
    struct stat existing {};
    // The name itself is looked at, so even a link that leads nowhere counts as taken.
    if (fstatat(folder, to, &existing, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    if (errno != ENOENT) return errno;
    return renameat(folder, from, folder, to) == 0 ? 0 : errno;
}

std::expected<std::vector<FolderEntry>, int> FolderRoot::list(std::string_view below) const {
    auto opened = state_->open_beneath(below, O_RDONLY | O_DIRECTORY);
    if (!opened) return std::unexpected(opened.error());
    auto dir = listing_of(std::move(*opened));
    if (!dir) return std::unexpected(dir.error());
    const int here = dirfd(dir->get());
    std::vector<FolderEntry> entries;
    errno = 0;
    while (dirent* entry = readdir(dir->get())) {
        if (is_dot_or_dotdot(entry->d_name)) continue;
        FileKind kind = entry->d_type == DT_REG   ? FileKind::file
                        : entry->d_type == DT_DIR ? FileKind::folder
                        : entry->d_type == DT_LNK ? FileKind::link
                                                  : FileKind::other;
        // Some file systems don't give the type with the entry, so it is asked for. If that fails
        // too, for instance because the entry has just gone, it stays in the list as `other`.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info {};
            if (fstatat(here, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) kind = kind_of(info.st_mode);
        }
        entries.push_back({entry->d_name, kind});
        errno = 0;
    }
    // A read error gives up the whole list rather than returning a part of it as complete.
    if (errno != 0) return std::unexpected(errno);
    return entries;
}

std::expected<void, int> FolderRoot::make_folder(std::string_view below, std::uint32_t mode, bool parents) const {
    if (!parents) {
        auto parent = state_->parent_of(below);
        if (!parent) return std::unexpected(parent.error());
        return done_or(mkdirat(parent->folder.get(), parent->name.c_str(), static_cast<mode_t>(mode)) == 0 ? 0 : errno);
    }
    // Every missing folder in turn; existing folders are fine.
    std::size_t end = 0;
    while (end != std::string_view::npos) {
        // For "a/b/c" `end` is 1, 3 and then npos, so the prefixes are "a", "a/b" and "a/b/c";
        // npos makes the last one the whole path and ends the loop. Folders made before a failure
        // stay.
        end = below.find('/', end + 1);
        const std::string_view prefix = below.substr(0, end);
        auto parent = state_->parent_of(prefix);
        if (!parent) return std::unexpected(parent.error());
        if (mkdirat(parent->folder.get(), parent->name.c_str(), static_cast<mode_t>(mode)) == 0) continue;
        if (errno != EEXIST) return std::unexpected(errno);
        // EEXIST says only that the name is taken. Opening it as a folder lets a real folder or a
        // link to one beneath the root pass, and fails for a file.
        if (auto folder = state_->open_beneath(prefix, O_PATH | O_DIRECTORY); !folder)
            return std::unexpected(folder.error());
    }
    return {};
}

std::expected<void, int> FolderRoot::remove(std::string_view below, bool recursive) const {
    auto parent = state_->parent_of(below);
    if (!parent) return std::unexpected(parent.error());
    struct stat info {};
    const int folder = parent->folder.get();
    const char* name = parent->name.c_str();
    // The last name is not followed: a link is removed itself, even when it points to a folder and
    // `recursive` is set.
    if (fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(errno);
    if (!S_ISDIR(info.st_mode)) return done_or(unlinkat(folder, name, 0) == 0 ? 0 : errno);
    if (recursive) return done_or(remove_tree(folder, name));
    // Without `recursive` the kernel refuses a folder that is not empty.
    return done_or(unlinkat(folder, name, AT_REMOVEDIR) == 0 ? 0 : errno);
}

std::expected<void, FolderRoot::RenameFailure> FolderRoot::rename(std::string_view from, const FolderRoot& target,
                                                                  std::string_view to) const {
    auto from_parent = state_->parent_of(from);
    if (!from_parent) return std::unexpected(RenameFailure{RenameFailure::At::source, from_parent.error()});
    auto to_parent = target.state_->parent_of(to);
    if (!to_parent) return std::unexpected(RenameFailure{RenameFailure::At::target, to_parent.error()});
    // Replaces an existing target where the kernel allows it. Both parents are opened beneath
    // their own roots first, and the failure tells which side or step it came from.
    if (renameat(from_parent->folder.get(), from_parent->name.c_str(), to_parent->folder.get(),
                 to_parent->name.c_str()) != 0)
        return std::unexpected(RenameFailure{RenameFailure::At::rename, errno});
    return {};
}

std::expected<void, int> FolderRoot::write_whole_file(std::string_view below,
                                                      const std::function<int(OpenFile&)>& fill,
                                                      const WholeFileOptions& options) const {
    // Links at the end of the path are followed first, because a rename over a link would replace
    // the link instead of the file it leads to.
    auto final_below = state_->follow_last_links(below);
    if (!final_below) return std::unexpected(final_below.error());
    if (final_below->empty()) return std::unexpected(EISDIR);  // the folder itself
    auto parent = state_->parent_of(*final_below);
    if (!parent) return std::unexpected(parent.error());
    const int folder = parent->folder.get();

    struct stat existing {};
    const bool exists = fstatat(folder, parent->name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT) return std::unexpected(errno);
    if (exists && options.create_new) return std::unexpected(EEXIST);
    if (!exists && !options.create) return std::unexpected(ENOENT);
    if (exists && S_ISDIR(existing.st_mode)) return std::unexpected(EISDIR);

    // Declared after `parent`, so it is destroyed first and its folder descriptor is still open
    // when it removes the file. Each early return below relies on that to clean up.
    std::optional<TemporaryFile> temporary;
    UniqueFd fd;
    for (int attempt = 0; attempt < 8 && !fd.valid(); ++attempt) {
        temporary.emplace(folder, whole_file_temporary_name());
        fd.reset(openat(folder, temporary->name().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        static_cast<mode_t>(options.mode.value_or(0666))));
        if (!fd.valid()) {
            const int error = errno;
            // With O_EXCL a failed open made no file. Unmarked, the next emplace or the return
            // would unlink a file of that name belonging to someone else.
            temporary->mark_renamed();  // nothing of ours to remove
            if (error != EEXIST) return std::unexpected(error);
        }
    }
    if (!fd.valid()) return std::unexpected(EEXIST);
    // The new file takes over the permissions of the one it replaces, whatever `options.mode`
    // says: 0100640 & 07777 is 0640. fchmod is needed as the umask cuts the mode given to openat.
    if (exists && fchmod(fd.get(), existing.st_mode & 07777) != 0) return std::unexpected(errno);
    OpenFile file(std::move(fd));
    if (int error = fill(file); error != 0) return std::unexpected(error);
    // The contents must be on disk before the rename; otherwise a crash could leave the name
    // leading to an empty or partial file. Closing is checked too, since some file systems report
    // write errors only then.
    if (fsync(file.fd_.get()) != 0) return std::unexpected(errno);
    if (!file.fd_.close()) return std::unexpected(errno);

    const char* from = temporary->name().c_str();
    const char* to = parent->name.c_str();
    auto replace = [&] { return renameat(folder, from, folder, to) == 0 ? 0 : errno; };
    int moved = 0;
    if (exists) {
        moved = replace();
    } else {
        // A file may have come under the name since the look above: a write
        // that must create the file fails instead of replacing it.
        moved = rename_without_replacing(folder, from, to);
        if (moved == EEXIST && !options.create_new) moved = replace();
    }
    if (moved != 0) return std::unexpected(moved);
    // From here the temporary name is no longer ours, so the destructor must leave it alone.
    temporary->mark_renamed();
    // The rename itself reaches the disk with the folder.
    UniqueFd listing(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The parent was opened with O_PATH, which fsync refuses, hence the second open. A folder that
    // can't be opened for reading or doesn't support syncing is let pass; on other errors the call
    // fails although the new file is already in place.
    if (listing.valid() && fsync(listing.get()) != 0 && errno != EINVAL && errno != EROFS)
        return std::unexpected(errno);
    return {};
}

}  // namespace qel::platform

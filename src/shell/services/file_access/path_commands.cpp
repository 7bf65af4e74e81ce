// Commands on paths: whether and what they are, listing, making, removing,
// renaming and truncating.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <system_error>

#include "shell/services/file_access/commands.h"
#include "shell/services/file_access/file_info.h"

namespace qel::fs_access {
namespace {

struct CloseDir {
    void operator()(DIR* dir) const { closedir(dir); }
};
using DirPtr = std::unique_ptr<DIR, CloseDir>;

// A listing over `fd`, which it takes over.
std::expected<DirPtr, int> listing_of(UniqueFd fd) {
    DIR* dir = fdopendir(fd.get());
    if (!dir) return std::unexpected(errno);
    static_cast<void>(fd.release());
    return DirPtr(dir);
}

bool is_dot_or_dotdot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Removes the folder `name` in `parent` with everything in it, following
// no link.
int remove_tree(int parent, const char* name) {
    UniqueFd fd(openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) return errno;
    auto dir = listing_of(std::move(fd));
    if (!dir) return dir.error();
    const int here = dirfd(dir->get());
    errno = 0;
    while (dirent* entry = readdir(dir->get())) {
        if (is_dot_or_dotdot(entry->d_name)) continue;
        struct stat info {};
        if (fstatat(here, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return errno;
        int error = S_ISDIR(info.st_mode) ? remove_tree(here, entry->d_name)
                                          : (unlinkat(here, entry->d_name, 0) == 0 ? 0 : errno);
        if (error != 0) return error;
        errno = 0;
    }
    if (errno != 0) return errno;
    return unlinkat(parent, name, AT_REMOVEDIR) == 0 ? 0 : errno;
}

// Makes every missing folder of `below` in turn; existing folders are fine.
int make_folders(const FolderRoot& root, std::string_view below, mode_t mode) {
    std::size_t end = 0;
    while (end != std::string_view::npos) {
        end = below.find('/', end + 1);
        const std::string_view prefix = below.substr(0, end);
        auto parent = root.parent_of(prefix);
        if (!parent) return parent.error();
        if (mkdirat(parent->folder.get(), parent->name.c_str(), mode) == 0) continue;
        if (errno != EEXIST) return errno;
        if (auto folder = root.open_beneath(prefix, O_PATH | O_DIRECTORY); !folder) return folder.error();
    }
    return 0;
}

}  // namespace

FsResult exists(FsRequest& request) {
    auto path = request.scoped("path");
    if (!path) return std::unexpected(path.error());
    auto root = request.open_root(*path);
    if (!root) {
        if (root.error() == ENOENT) return false;
        return std::unexpected(failure("failed to check", path->folder, root.error()));
    }
    auto opened = root->open_beneath(path->below, O_PATH);
    if (opened) return true;
    if (opened.error() == ENOENT || opened.error() == ENOTDIR) return false;
    return std::unexpected(failure("failed to check", path->shown, opened.error()));
}

FsResult stat(FsRequest& request) {
    auto target = request.target("path");
    if (!target) return std::unexpected(target.error());
    auto opened = target->root.open_beneath(target->path.below, O_PATH);
    struct stat info {};
    if (!opened || ::fstat(opened->get(), &info) != 0)
        return std::unexpected(failure("failed to get status of", target->path.shown, opened ? errno : opened.error()));
    return file_info(info);
}

FsResult lstat(FsRequest& request) {
    auto target = request.target("path");
    if (!target) return std::unexpected(target.error());
    struct stat info {};
    if (target->path.below.empty()) {
        if (::fstat(target->root.fd(), &info) != 0)
            return std::unexpected(failure("failed to get status of", target->path.shown, errno));
        return file_info(info);
    }
    auto parent = target->root.parent_of(target->path.below);
    if (!parent || fstatat(parent->folder.get(), parent->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return std::unexpected(failure("failed to get status of", target->path.shown, parent ? errno : parent.error()));
    return file_info(info);
}

FsResult read_dir(FsRequest& request) {
    auto target = request.target("path");
    if (!target) return std::unexpected(target.error());
    auto opened = target->root.open_beneath(target->path.below, O_RDONLY | O_DIRECTORY);
    if (!opened) return std::unexpected(failure("failed to read folder", target->path.shown, opened.error()));
    auto dir = listing_of(std::move(*opened));
    if (!dir) return std::unexpected(failure("failed to read folder", target->path.shown, dir.error()));
    const int here = dirfd(dir->get());
    nlohmann::json entries = nlohmann::json::array();
    errno = 0;
    while (dirent* entry = readdir(dir->get())) {
        if (is_dot_or_dotdot(entry->d_name)) continue;
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat info {};
            if (fstatat(here, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0)
                type = S_ISDIR(info.st_mode)   ? DT_DIR
                       : S_ISLNK(info.st_mode) ? DT_LNK
                       : S_ISREG(info.st_mode) ? DT_REG
                                               : DT_UNKNOWN;
        }
        entries.push_back({{"name", entry->d_name},
                           {"isFile", type == DT_REG},
                           {"isDirectory", type == DT_DIR},
                           {"isSymlink", type == DT_LNK}});
        errno = 0;
    }
    if (errno != 0) return std::unexpected(failure("failed to read folder", target->path.shown, errno));
    std::sort(entries.begin(), entries.end(),
              [](const nlohmann::json& a, const nlohmann::json& b) { return a["name"] < b["name"]; });
    return entries;
}

FsResult mkdir(FsRequest& request) {
    auto path = request.scoped("path");
    if (!path) return std::unexpected(path.error());
    const bool recursive = request.option_bool("recursive").value_or(false);
    const mode_t mode = request.option_mode().value_or(0777);
    auto root = request.open_root(*path);
    if (!root && root.error() == ENOENT && (recursive || path->below.empty())) {
        // The Documents folder itself may be missing on a new account.
        std::error_code error;
        std::filesystem::create_directories(path->folder, error);
        if (error) return std::unexpected(failure("failed to create folder", path->folder, error.value()));
        if (path->below.empty()) return nullptr;
        root = request.open_root(*path);
    }
    if (!root) return std::unexpected(failure("failed to create folder", path->shown, root.error()));
    if (path->below.empty()) {
        if (recursive) return nullptr;
        return std::unexpected(failure("failed to create folder", path->shown, EEXIST));
    }
    if (recursive) {
        if (int error = make_folders(*root, path->below, mode); error != 0)
            return std::unexpected(failure("failed to create folder", path->shown, error));
        return nullptr;
    }
    auto parent = root->parent_of(path->below);
    if (!parent || mkdirat(parent->folder.get(), parent->name.c_str(), mode) != 0)
        return std::unexpected(failure("failed to create folder", path->shown, parent ? errno : parent.error()));
    return nullptr;
}

FsResult remove(FsRequest& request) {
    auto target = request.target("path");
    if (!target) return std::unexpected(target.error());
    if (target->path.below.empty())
        return std::unexpected("path not allowed: the Documents folder itself cannot be removed");
    // The last name is removed as it is: a link goes, not what it leads to.
    auto parent = target->root.parent_of(target->path.below);
    struct stat info {};
    if (!parent || fstatat(parent->folder.get(), parent->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return std::unexpected(failure("failed to remove", target->path.shown, parent ? errno : parent.error()));
    const int folder = parent->folder.get();
    const char* name = parent->name.c_str();
    int error = 0;
    if (!S_ISDIR(info.st_mode)) error = unlinkat(folder, name, 0) == 0 ? 0 : errno;
    else if (request.option_bool("recursive").value_or(false)) error = remove_tree(folder, name);
    else error = unlinkat(folder, name, AT_REMOVEDIR) == 0 ? 0 : errno;
    if (error != 0) return std::unexpected(failure("failed to remove", target->path.shown, error));
    return nullptr;
}

FsResult rename(FsRequest& request) {
    auto from = request.target("from");
    if (!from) return std::unexpected(from.error());
    auto to = request.target("to");
    if (!to) return std::unexpected(to.error());
    if (from->path.below.empty() || to->path.below.empty())
        return std::unexpected("path not allowed: the Documents folder itself cannot be renamed or replaced");
    auto from_parent = from->root.parent_of(from->path.below);
    if (!from_parent) return std::unexpected(failure("failed to rename", from->path.shown, from_parent.error()));
    auto to_parent = to->root.parent_of(to->path.below);
    if (!to_parent) return std::unexpected(failure("failed to rename to", to->path.shown, to_parent.error()));
    if (renameat(from_parent->folder.get(), from_parent->name.c_str(), to_parent->folder.get(),
                 to_parent->name.c_str()) != 0)
        return std::unexpected("failed to rename " + from->path.shown + " to " + to->path.shown + ": " +
                               os_reason(errno));
    return nullptr;
}

FsResult truncate(FsRequest& request) {
    auto target = request.target("path");
    if (!target) return std::unexpected(target.error());
    auto length = request.count("len", 0);
    if (!length) return std::unexpected(length.error());
    auto file = target->root.open_beneath(target->path.below, O_WRONLY);
    if (!file) return std::unexpected(failure("failed to truncate", target->path.shown, file.error()));
    if (::ftruncate(file->get(), static_cast<off_t>(*length)) != 0)
        return std::unexpected(failure("failed to truncate", target->path.shown, errno));
    return nullptr;
}

}  // namespace qel::fs_access

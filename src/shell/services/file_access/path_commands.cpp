// Commands on paths: whether and what they are, listing, making, removing,
// renaming and truncating.

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "shell/services/file_access/commands.h"
#include "shell/services/file_access/file_info.h"

namespace qel::fs_access {
namespace {

// Shared by stat and lstat, which differ only in whether a link at the end of the path is followed
// or described itself.
FsResult status_of(FsRequest& request, bool follow_last_link) {
    auto target = request.target("path");
    if (!target) return std::unexpected(target.error());
    auto status = target->root.status(target->path.below, follow_last_link);
    if (!status) return std::unexpected(failure("failed to get status of", target->path.shown, status.error()));
    return file_info(*status);
}

}  // namespace

// Takes the two steps of target() one by one, because target() turns an unopened folder into an
// error text, and here the errno value decides between the answer false and an error.
FsResult exists(FsRequest& request) {
    auto path = request.scoped("path");
    if (!path) return std::unexpected(path.error());
    auto root = request.open_root(*path);
    if (!root) {
        if (root.error() == ENOENT) return false;
        return std::unexpected(failure("failed to check", path->folder, root.error()));
    }
    auto reached = root->reach(path->below);
    if (reached) return true;
    // ENOTDIR means a name in the middle of the path is not a folder, as in "notes.txt/a" with
    // notes.txt a file, so nothing can exist there. Other errors, such as a lack of permission,
    // leave the question open and are reported.
    if (reached.error() == ENOENT || reached.error() == ENOTDIR) return false;
    return std::unexpected(failure("failed to check", path->shown, reached.error()));
}

FsResult stat(FsRequest& request) { return status_of(request, true); }

FsResult lstat(FsRequest& request) { return status_of(request, false); }

FsResult read_dir(FsRequest& request) {
    auto target = request.target("path");
    if (!target) return std::unexpected(target.error());
    auto listed = target->root.list(target->path.below);
    if (!listed) return std::unexpected(failure("failed to read folder", target->path.shown, listed.error()));
    // Sorted by name so that the answer does not depend on the order in which the system lists the
    // folder.
    std::sort(listed->begin(), listed->end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    nlohmann::json entries = nlohmann::json::array();
    // The three flags come from one kind, so at most one is true. A link has only isSymlink set,
    // whatever it leads to, and an entry of another kind has none.
    for (const platform::FolderEntry& entry : *listed)
        entries.push_back({{"name", entry.name},
                           {"isFile", entry.kind == platform::FileKind::file},
                           {"isDirectory", entry.kind == platform::FileKind::folder},
                           {"isSymlink", entry.kind == platform::FileKind::link}});
    return entries;
}

FsResult mkdir(FsRequest& request) {
    auto path = request.scoped("path");
    if (!path) return std::unexpected(path.error());
    const bool recursive = request.option_bool("recursive").value_or(false);
    const std::uint32_t mode = request.option_mode().value_or(0777);
    auto root = request.open_root(*path);
    // The missing scope folder is made only if the page asked for it by name or allowed parents to
    // be made. Otherwise root keeps its ENOENT, which is reported below.
    if (!root && root.error() == ENOENT && (recursive || path->below.empty())) {
        // The Documents folder itself may be missing on a new account.
        std::error_code error;
        std::filesystem::create_directories(path->folder, error);
        if (error) return std::unexpected(failure("failed to create folder", path->folder, error.value()));
        if (path->below.empty()) return nullptr;
        // The first attempt left only an error in root, so the new folder has to be opened before
        // anything can be made beneath it.
        root = request.open_root(*path);
    }
    if (!root) return std::unexpected(failure("failed to create folder", path->shown, root.error()));
    // Reached with an empty below only when the folder was already there. With recursive that
    // counts as success, as for any existing folder in "mkdir -p"; without it the call fails with
    // EEXIST.
    if (path->below.empty()) {
        if (recursive) return nullptr;
        return std::unexpected(failure("failed to create folder", path->shown, EEXIST));
    }
    if (int error = error_of(root->make_folder(path->below, mode, recursive)); error != 0)
        return std::unexpected(failure("failed to create folder", path->shown, error));
    return nullptr;
}

FsResult remove(FsRequest& request) {
    auto target = request.target("path");
    if (!target) return std::unexpected(target.error());
    // An empty below stands for the scope folder itself, so this test has to come before the
    // removal, above all a recursive one.
    if (target->path.below.empty())
        return std::unexpected("path not allowed: the Documents folder itself cannot be removed");
    // The last name is removed as it is: a link goes, not what it leads to.
    const bool recursive = request.option_bool("recursive").value_or(false);
    if (int error = error_of(target->root.remove(target->path.below, recursive)); error != 0)
        return std::unexpected(failure("failed to remove", target->path.shown, error));
    return nullptr;
}

// Each side is checked and opened on its own, so the two paths may lie beneath different folders
// of the scope.
FsResult rename(FsRequest& request) {
    auto from = request.target("from");
    if (!from) return std::unexpected(from.error());
    auto to = request.target("to");
    if (!to) return std::unexpected(to.error());
    if (from->path.below.empty() || to->path.below.empty())
        return std::unexpected("path not allowed: the Documents folder itself cannot be renamed or replaced");
    auto renamed = from->root.rename(from->path.below, to->root, to->path.below);
    if (renamed) return nullptr;
    using At = platform::FolderRoot::RenameFailure::At;
    const int error = renamed.error().error;
    // The failed step decides which path the error names. A failure of the rename itself belongs
    // to neither side alone, so it leaves the switch for a text with both paths, built with
    // os_reason() because failure() takes just one.
    switch (renamed.error().at) {
        case At::source:
            return std::unexpected(failure("failed to rename", from->path.shown, error));
        case At::target:
            return std::unexpected(failure("failed to rename to", to->path.shown, error));
        case At::rename:
            break;
    }
    return std::unexpected("failed to rename " + from->path.shown + " to " + to->path.shown + ": " + os_reason(error));
}

FsResult truncate(FsRequest& request) {
    auto target = request.target("path");
    if (!target) return std::unexpected(target.error());
    // The length is checked before the file is opened, so a bad len leaves the file as it was.
    // Without len the file is cut to nothing.
    auto length = request.count("len", 0);
    if (!length) return std::unexpected(length.error());
    // Opened without create, so a missing file is an error here and is not made as an empty one.
    auto file = target->root.open_file(target->path.below, {.write = true});
    if (!file) return std::unexpected(failure("failed to truncate", target->path.shown, file.error()));
    if (int error = error_of(file->truncate(*length)); error != 0)
        return std::unexpected(failure("failed to truncate", target->path.shown, error));
    return nullptr;
}

}  // namespace qel::fs_access

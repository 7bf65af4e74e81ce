#pragma once
// Opening paths beneath one folder so that nothing outside it is reached:
// ".." stops at the folder, and a symbolic link is followed only while it
// stays inside. The kernel does this where it can (openat2 with
// RESOLVE_BENEATH); links it will not follow beneath the folder (absolute
// ones) and kernels without openat2 are handled by walking the path one name
// at a time, never letting the kernel follow a link.

#include <sys/types.h>

#include <expected>
#include <string>
#include <string_view>

#include "shell/services/file_access/unique_fd.h"

namespace qel::fs_access {

enum class Resolution {
    kernel_first,  // openat2 when the kernel has it, else the walk
    walk_only,     // the walk alone (for kernels without openat2; tests use it)
};

// A folder held open for one call. Errors are errno values; EXDEV means the
// path leads outside the folder.
class FolderRoot {
public:
    static std::expected<FolderRoot, int> open(const std::string& folder, Resolution resolution);

    // Opens `below` (names separated by "/", "" for the folder itself) with
    // `flags`, following links that stay beneath the folder.
    std::expected<UniqueFd, int> open_beneath(std::string_view below, int flags, mode_t mode = 0) const;

    // The folder that holds `below` (opened beneath this one, O_PATH) and the
    // last name in it, which is not followed. Not for the folder itself.
    struct Parent {
        UniqueFd folder;
        std::string name;
    };
    std::expected<Parent, int> parent_of(std::string_view below) const;

    // Where the link at `below` finally leads, as a path below this folder,
    // following links one after the other; `below` itself when it is no link.
    // EXDEV when a link leads outside, ELOOP after too many links.
    std::expected<std::string, int> follow_last_links(std::string_view below) const;

    int fd() const { return fd_.get(); }
    const std::string& real_path() const { return real_path_; }

private:
    FolderRoot(UniqueFd fd, std::string configured_path, std::string real_path, Resolution resolution)
        : fd_(std::move(fd)),
          configured_path_(std::move(configured_path)),
          real_path_(std::move(real_path)),
          resolution_(resolution) {}

    std::expected<UniqueFd, int> walk_beneath(std::string_view below, int flags, mode_t mode) const;

    UniqueFd fd_;
    std::string configured_path_;
    std::string real_path_;  // the folder with its own links resolved
    Resolution resolution_;
};

// The target of the link `name` in the folder `dir`.
std::expected<std::string, int> read_link_at(int dir, const std::string& name);

}  // namespace qel::fs_access

#pragma once
// The Linux side of FolderRoot: the folder's descriptor and the resolution
// of paths beneath it. The kernel resolves where it can (openat2 with
// RESOLVE_BENEATH); links it will not follow beneath the folder (absolute
// ones) and kernels without openat2 are handled by walking the path one name
// at a time, never letting the kernel follow a link.

#include <sys/types.h>

#include <expected>
#include <string>
#include <string_view>

#include "platform/folder_root.h"
#include "platform/unique_fd.h"

namespace qel::platform {

struct FolderRoot::State {
    UniqueFd fd;
    std::string configured_path;
    std::string real_path;  // the folder with its own links resolved
    Resolution resolution;

    // Opens `below` with `flags`, following links that stay beneath.
    std::expected<UniqueFd, int> open_beneath(std::string_view below, int flags, mode_t mode = 0) const;
    std::expected<UniqueFd, int> walk_beneath(std::string_view below, int flags, mode_t mode) const;

    // The folder that holds `below` (opened beneath this one, O_PATH) and the
    // last name in it, which is not followed. Not for the folder itself.
    struct Parent {
        UniqueFd folder;
        std::string name;
    };
    std::expected<Parent, int> parent_of(std::string_view below) const;

    // Where the link at `below` finally leads, as a path below this folder,
    // following links one after the other; `below` itself when it is no link.
    std::expected<std::string, int> follow_last_links(std::string_view below) const;
};

// The target of the link `name` in the folder `dir`.
std::expected<std::string, int> read_link_at(int dir, const std::string& name);

// Gives the file `from` in `folder` the name `to` only while no file has that
// name: 0, EEXIST, or another errno value. `kernel_flag` false skips the
// kernel's one-step form, as on a file system that refuses it.
int rename_without_replacing(int folder, const char* from, const char* to, bool kernel_flag = true);

}  // namespace qel::platform

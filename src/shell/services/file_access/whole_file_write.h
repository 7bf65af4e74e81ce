#pragma once
// Writing a whole file so that it is never seen half-written: the content
// goes to a new file beside the target, is flushed to the disk, and then
// takes the target's name in one rename, after which the folder is flushed.
// A failure at any step leaves the old file as it was and removes the new one.

#include <sys/types.h>

#include <expected>
#include <functional>
#include <optional>
#include <string_view>

#include "shell/services/file_access/folder_root.h"

namespace qel::fs_access {

// The name of the new file while it is written: hidden, and unlike any name
// the page would choose.
inline constexpr std::string_view kWholeFileTemporaryPrefix = ".qel-write-";
inline constexpr std::string_view kWholeFileTemporarySuffix = ".tmp";

struct WholeFileOptions {
    bool create = true;          // false: the file must already exist
    bool create_new = false;     // true: the file must not exist yet
    std::optional<mode_t> mode;  // of a new file (the umask applies); an existing file keeps its own
};

// Writes the content that `fill` puts into the open file descriptor it gets
// (0, or an errno value) as the whole content of `below`. A link at `below`
// is followed while it stays beneath the folder, and the file it leads to is
// replaced. The error is an errno value.
std::expected<void, int> write_whole_file(const FolderRoot& root, std::string_view below,
                                          const std::function<int(int fd)>& fill, const WholeFileOptions& options);

// Writes all of `bytes` to `fd`: 0 or an errno value.
int write_all(int fd, std::string_view bytes);

}  // namespace qel::fs_access

#pragma once
// Files and folders beneath one folder, so that nothing outside it is
// reached: ".." stops at the folder, and a symbolic link is followed only
// while it stays inside. Paths below the folder are names separated by "/"
// ("" for the folder itself). Errors are errno values; EXDEV means the path
// leads outside the folder.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/open_file.h"

namespace qel::platform {

enum class Resolution {
    kernel_first,  // the kernel resolves beneath the folder where it can
    walk_only,     // the program walks the path one name at a time (what
                   // kernels without that support get; tests use it)
};

struct FolderEntry {
    std::string name;
    FileKind kind = FileKind::other;
};

// Writing a whole file so that it is never seen half-written: the content
// goes to a new hidden file beside the target, reaches the disk, and then
// takes the target's name in one rename, after which the folder is flushed.
// A failure at any step leaves the old file as it was and removes the new one.
struct WholeFileOptions {
    bool create = true;                    // false: the file must already exist
    bool create_new = false;               // true: the file must not exist yet
    std::optional<std::uint32_t> mode = std::nullopt;  // of a new file (the umask applies); an existing file keeps its own
};
// The name of the new file while it is written: hidden, and unlike any name
// a user would choose.
inline constexpr std::string_view kWholeFileTemporaryPrefix = ".qel-write-";
inline constexpr std::string_view kWholeFileTemporarySuffix = ".tmp";
// A fresh such name: the prefix, 16 random hexadecimal digits, the suffix.
std::string whole_file_temporary_name();

// A folder held open for one call.
class FolderRoot {
public:
    static std::expected<FolderRoot, int> open(const std::string& folder, Resolution resolution);
    FolderRoot(FolderRoot&&) noexcept;
    FolderRoot& operator=(FolderRoot&&) noexcept;
    ~FolderRoot();

    // The folder's path with its own links resolved.
    const std::string& real_path() const;

    // Whether `below` is there (links followed while they stay inside).
    std::expected<void, int> reach(std::string_view below) const;
    std::expected<OpenFile, int> open_file(std::string_view below, const FileOpening& how) const;
    // The status of what `below` names; with `follow_last_link` false, a
    // link at its end is described itself.
    std::expected<FileStatus, int> status(std::string_view below, bool follow_last_link) const;
    // The entries of the folder `below`, without "." and "..", in no order.
    std::expected<std::vector<FolderEntry>, int> list(std::string_view below) const;
    // Makes the folder `below`; with `parents`, every missing folder on the
    // way too, and an existing folder is no error.
    std::expected<void, int> make_folder(std::string_view below, std::uint32_t mode, bool parents) const;
    // Removes what `below` names, a link itself rather than where it leads;
    // a folder with its content only when `recursive`. Not the folder itself.
    std::expected<void, int> remove(std::string_view below, bool recursive) const;
    // Gives `from` (below this folder) the name `to` below `target`, replacing
    // what is there. The error says whether a path could not be reached, or
    // the rename itself failed.
    struct RenameFailure {
        enum class At { source, target, rename } at;
        int error;
    };
    std::expected<void, RenameFailure> rename(std::string_view from, const FolderRoot& target,
                                              std::string_view to) const;

    // Writes the content that `fill` puts into the new file (0, or an errno
    // value) as the whole content of `below`. A link at `below` is followed
    // while it stays beneath the folder, and the file it leads to is replaced.
    std::expected<void, int> write_whole_file(std::string_view below, const std::function<int(OpenFile&)>& fill,
                                              const WholeFileOptions& options) const;

    // Where a file at `below` is to be written, as a full path that names its
    // folder by its real path (so nothing between this and the write can move
    // it elsewhere by ".."): the folder must exist beneath this one, and the
    // last name must not be a link (ELOOP).
    std::expected<std::string, int> place_for_file(std::string_view below) const;

    struct State;

private:
    explicit FolderRoot(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace qel::platform

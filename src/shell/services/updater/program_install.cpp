/*
 * Replaces the program file with the bytes of a verified artifact. It opens the target's folder,
 * makes sure the name in it is a regular file, and then hands a fill callback to the folder's
 * whole-file write; each failure returns as text with the path in it.
 */
#include "shell/services/updater/program_install.h"

#include "platform/folder_root.h"
#include "platform/os_error_text.h"
#include "platform/path_text.h"

namespace qel {

std::expected<void, std::string> replace_program_file(const std::filesystem::path& target,
                                                      const VerifiedArtifact& artifact) {
    const std::string shown = platform::utf8_text(target);
    auto failed = [&](const std::string& what, int error) {
        return std::unexpected(what + " " + shown + ": " + platform::os_error_text(error));
    };
    std::filesystem::path folder = target.parent_path();
    // A bare file name has an empty parent path, which stands for the current folder.
    if (folder.empty()) folder = ".";
    const std::string name = platform::utf8_text(target.filename());
    auto root = platform::FolderRoot::open(platform::utf8_text(folder), platform::Resolution::kernel_first);
    if (!root) return failed("cannot read", root.error());
    auto old_file = root->status(name, false);
    if (!old_file) return failed("cannot read", old_file.error());
    if (old_file->kind != platform::FileKind::file) return std::unexpected(shown + " is not a regular file");

    // Written beside the old file, flushed, given its permissions and renamed
    // over it.
    const std::vector<std::uint8_t>& bytes = artifact.bytes();
    // Returns 0 once the bytes are written, else the error of the write. `bytes` refers into
    // `artifact`, which outlives this call.
    auto fill = [&bytes](platform::OpenFile& file) {
        auto written = file.write_all(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        return written ? 0 : written.error();
    };
    if (auto replaced = root->write_whole_file(name, fill, {.create = false}); !replaced)
        return failed("cannot replace", replaced.error());
    return {};
}

}  // namespace qel

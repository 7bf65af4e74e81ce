#include "printing/pdf_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "shell/services/file_access/folder_root.h"
#include "shell/services/file_access/scoped_path.h"

namespace qel::printing {
namespace {

std::string refused(std::string_view path) {
    return "บันทึก PDF ที่ \"" + std::string(path) + "\" ไม่ได้: ต้องเป็นไฟล์ในโฟลเดอร์ที่มีอยู่แล้วในโฟลเดอร์ Documents";
}

}  // namespace

std::expected<std::string, std::string> pdf_output_path(std::string_view path,
                                                        const std::filesystem::path& documents) {
    auto normalised = fs_access::normalise_absolute(path);  // nothing for "", relative or NUL
    if (!normalised) return std::unexpected("ที่อยู่ไฟล์ PDF ไม่ถูกต้อง: ต้องเป็นที่อยู่เต็มของไฟล์");
    auto folder = fs_access::normalise_absolute(documents.string());
    if (!folder) return std::unexpected(refused(path));
    const fs_access::PathEntry inside{*folder, true};
    if (!inside.covers(*normalised)) return std::unexpected(refused(path));
    const std::string below = normalised->substr(*folder == "/" ? 1 : folder->size() + 1);

    auto root = fs_access::FolderRoot::open(*folder, fs_access::Resolution::kernel_first);
    if (!root) return std::unexpected(refused(path));
    auto parent = root->parent_of(below);
    if (!parent) return std::unexpected(refused(path));
    struct stat last {};
    if (fstatat(parent->folder.get(), parent->name.c_str(), &last, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(last.st_mode))
        return std::unexpected(refused(path));

    // The real path of the folder that was opened beneath Documents.
    char real[PATH_MAX + 1];
    const std::string fd_link = "/proc/self/fd/" + std::to_string(parent->folder.get());
    const ssize_t length = readlink(fd_link.c_str(), real, PATH_MAX);
    if (length <= 0) return std::unexpected(refused(path));
    std::string output(real, static_cast<std::size_t>(length));
    if (output != "/") output += '/';
    return output + parent->name;
}

}  // namespace qel::printing

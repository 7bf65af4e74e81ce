#include "printing/pdf_path.h"

#include "platform/folder_root.h"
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

    auto root = platform::FolderRoot::open(*folder, platform::Resolution::kernel_first);
    if (!root) return std::unexpected(refused(path));
    auto place = root->place_for_file(below);
    if (!place) return std::unexpected(refused(path));
    return *place;
}

}  // namespace qel::printing

/*
 * Checks the page's PDF path in two stages: first as text against the Documents folder, then on
 * disk through a FolderRoot opened there, whose answer becomes the result.
 */
#include "printing/pdf_path.h"

#include "platform/folder_root.h"
#include "support/absolute_path.h"

namespace qel::printing {
namespace {

std::string refused(std::string_view path) {
    return "บันทึก PDF ที่ \"" + std::string(path) + "\" ไม่ได้: ต้องเป็นไฟล์ในโฟลเดอร์ที่มีอยู่แล้วในโฟลเดอร์ Documents";
}

}  // namespace

std::expected<std::string, std::string> pdf_output_path(std::string_view path,
                                                        const std::filesystem::path& documents) {
    auto normalised = normalise_absolute(path);  // nothing for "", relative or NUL
    if (!normalised) return std::unexpected("ที่อยู่ไฟล์ PDF ไม่ถูกต้อง: ต้องเป็นที่อยู่เต็มของไฟล์");
    auto folder = normalise_absolute(documents.string());
    // This compares normalised text only and says nothing about links or missing folders, which
    // the opened root settles below. Failures from here on share one text, naming the path as the
    // page gave it.
    if (!folder || !lies_below(*normalised, *folder)) return std::unexpected(refused(path));
    const std::string below(part_below(*normalised, *folder));

    auto root = platform::FolderRoot::open(*folder, platform::Resolution::kernel_first);
    if (!root) return std::unexpected(refused(path));
    auto place = root->place_for_file(below);
    if (!place) return std::unexpected(refused(path));
    return *place;
}

}  // namespace qel::printing

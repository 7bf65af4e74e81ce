#pragma once
// Where a silent print may write its PDF file: below the user's Documents
// folder, the one the page's file access is limited to, into a folder that
// already exists there.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace qel::printing {

// The file to write for the page's `path`: the path must be non-empty,
// absolute and free of NUL; its folder must exist inside `documents` (links
// on the way may not lead out); its last name must not be a symbolic link.
// The result names the folder by its real path, so that nothing between this
// check and the write can move it elsewhere by "..". The error is the text
// for the page.
std::expected<std::string, std::string> pdf_output_path(std::string_view path,
                                                        const std::filesystem::path& documents);

}  // namespace qel::printing

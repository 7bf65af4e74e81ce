#include "platform/user_folders.h"

#include <algorithm>
#include <system_error>
#include <vector>

namespace qel::platform {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> names_of(const fs::path& path) {
    std::vector<fs::path> names;
    for (const fs::path& name : path)
        if (!name.empty()) names.push_back(name);  // a trailing separator shows as an empty name
    return names;
}

// Whether `folder` is `inner` or a folder above it, compared name by name.
bool holds(const fs::path& folder, const fs::path& inner) {
    const std::vector<fs::path> outer_names = names_of(folder);
    const std::vector<fs::path> inner_names = names_of(inner);
    return outer_names.size() <= inner_names.size() &&
           std::equal(outer_names.begin(), outer_names.end(), inner_names.begin());
}

// The path with "." and ".." taken away by name, and with its links resolved
// as far as it exists; the lexical form alone when the file system cannot
// be asked.
fs::path resolved(const fs::path& path) {
    std::error_code error;
    fs::path real = fs::weakly_canonical(path, error);
    return error ? path.lexically_normal() : real;
}

}  // namespace

DocumentsChoice choose_documents_folder(const fs::path& configured, const fs::path& home) {
    const fs::path standard = home / "Documents";
    if (configured.empty()) return {standard, false};
    // A relative folder names nothing fixed; a folder holding the home, by
    // its written path or where its links lead, would open the whole home.
    const bool refused = !configured.is_absolute() ||
                         holds(configured.lexically_normal(), home.lexically_normal()) ||
                         holds(resolved(configured), resolved(home));
    if (refused) return {standard, true};
    return {configured, false};
}

}  // namespace qel::platform

/*
 * Folds absolute paths as text and compares the folded results by whole names.
 */
#include "support/absolute_path.h"

#include <vector>

#include "support/path_names.h"

namespace qel {

std::optional<std::string> normalise_absolute(std::string_view path) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) return std::nullopt;
    std::vector<std::string_view> names;
    for (std::string_view name : path_names(path)) {
        if (name == "..") {
            // With no name left, ".." is dropped: "/../a" gives "/a".
            if (!names.empty()) names.pop_back();
        } else if (name != ".") {
            names.push_back(name);
        }
    }
    std::string out;
    for (std::string_view name : names) {
        out += '/';
        out += name;
    }
    return out.empty() ? "/" : out;
}

bool lies_below(std::string_view path, std::string_view folder) {
    if (folder == "/") return path.size() > 1;
    // The slash test keeps "/ab" from counting as below "/a"; the size test rules out "/a/".
    return path.size() > folder.size() + 1 && path.starts_with(folder) && path[folder.size()] == '/';
}

std::string_view part_below(std::string_view path, std::string_view folder) {
    if (path == folder) return {};
    // Needs a path below `folder`: "/a/b" under "/a" skips three characters, leaving "b".
    return path.substr(folder == "/" ? 1 : folder.size() + 1);
}

}  // namespace qel

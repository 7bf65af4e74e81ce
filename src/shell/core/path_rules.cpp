/*
 * Treats paths as sequences of "/"-separated parts. normalize does the folding with a stack of
 * parts; join and resolve only put a string together and hand it over. basename, dirname and
 * extname cut out one piece without folding "..", and is_within compares two paths part by part.
 */
#include "shell/core/path_rules.h"

#include <algorithm>

#include "support/path_names.h"

namespace qel::path_rules {
namespace {

// Keeps at least one character, so "///" ends as "/", which dirname tests for.
std::string_view without_trailing_separators(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return path;
}

}  // namespace

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string normalize(std::string_view path) {
    const bool absolute = is_absolute(path);
    std::vector<std::string_view> kept;
    for (std::string_view part : path_names(path)) {
        if (part == ".") continue;
        if (part == "..") {
            // "a/../../b" pops "a", keeps the second ".." and gives "../b"; "/a/../../b" drops the
            // second one and gives "/b".
            if (!kept.empty() && kept.back() != "..") kept.pop_back();
            else if (!absolute) kept.push_back(part);
            continue;
        }
        kept.push_back(part);
    }
    std::string out = absolute ? "/" : "";
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i > 0) out += '/';
        out += kept[i];
    }
    return out.empty() ? "." : out;
}

std::string join(const std::vector<std::string>& parts) {
    std::string joined;
    for (const std::string& part : parts) {
        if (part.empty()) continue;
        if (!joined.empty()) joined += '/';
        joined += part;
    }
    return normalize(joined);
}

std::string resolve(const std::vector<std::string>& parts, std::string_view working_folder) {
    std::string resolved;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        if (it->empty()) continue;
        resolved = resolved.empty() ? *it : *it + "/" + resolved;
        // With "a", "/b", "c" the text grows from "c" to "/b/c" and stops here, so "a" plays no
        // part.
        if (is_absolute(*it)) return normalize(resolved);
    }
    std::string base(working_folder);
    return normalize(resolved.empty() ? base : base + "/" + resolved);
}

std::string basename(std::string_view path, std::optional<std::string_view> extension) {
    std::vector<std::string_view> parts = path_names(path);
    if (parts.empty()) return "";
    std::string_view name = parts.back();
    if (extension && !extension->empty() && name.size() > extension->size() && name.ends_with(*extension))
        name.remove_suffix(extension->size());
    return std::string(name);
}

std::string dirname(std::string_view path) {
    std::string_view rest = without_trailing_separators(path);
    if (rest == "/") return "/";
    std::size_t bar = rest.rfind('/');
    if (bar == std::string_view::npos) return ".";
    // "a//b" is cut to "a/", so the separators left at the end go too; "/a" leaves nothing, which
    // means the root.
    rest = rest.substr(0, bar);
    while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    return rest.empty() ? "/" : std::string(rest);
}

std::string extname(std::string_view path) {
    const std::string name = basename(path);
    std::size_t dot = name.rfind('.');
    // A leading dot belongs to the name: ".profile" has no extension, while "a.tar.gz" gives
    // ".gz".
    if (dot == std::string::npos || dot == 0) return "";
    return name.substr(dot);
}

bool is_within(const std::filesystem::path& path, const std::filesystem::path& folder) {
    // The four-iterator form stops at the shorter path, so a path shorter than the folder is not
    // read past its end.
    auto folder_end = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first;
    if (folder_end == folder.end()) return true;
    // A trailing separator of the folder shows up as one empty last part.
    return std::next(folder_end) == folder.end() && folder_end->empty();
}

}  // namespace qel::path_rules

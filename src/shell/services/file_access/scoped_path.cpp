/*
 * Turns scope values into PathEntry rules and decides whether a requested path falls under them.
 * path_entry builds the rules and scoped_path applies them, and both run their paths through
 * normalise_absolute so that the two sides compare in one form. An accepted path comes back split
 * into its folder and the rest, ready to be opened beneath that folder.
 */
#include "shell/services/file_access/scoped_path.h"

namespace qel::fs_access {

bool PathEntry::covers(std::string_view normalised) const {
    return below ? lies_below(normalised, folder) : normalised == folder;
}

std::optional<PathEntry> path_entry(const nlohmann::json& value, const std::filesystem::path& documents) {
    // A second key next to "path" voids the whole value, so a condition this code does not know is
    // not silently ignored.
    if (!value.is_object() || value.size() != 1) return std::nullopt;
    auto path = value.find("path");
    if (path == value.end() || !path->is_string()) return std::nullopt;
    std::string_view text = path->get_ref<const std::string&>();
    if (!text.starts_with(kDocumentVariable)) return std::nullopt;
    std::string_view rest = text.substr(kDocumentVariable.size());
    PathEntry entry;
    if (rest == "/**") entry.below = true;
    else if (!rest.empty()) return std::nullopt;  // no other form is in use
    auto folder = normalise_absolute(documents.string());
    if (!folder) return std::nullopt;  // without a usable folder the value reaches nothing
    entry.folder = std::move(*folder);
    return entry;
}

std::expected<ScopedPath, std::string> scoped_path(const nlohmann::json& path, const ScopeEntries<PathEntry>& entries) {
    if (!path.is_string()) return std::unexpected("a path text is required");
    const std::string& text = path.get_ref<const std::string&>();
    // A JSON text may hold a NUL, but C path calls stop there, so the checked and the opened path
    // could differ.
    if (text.find('\0') != std::string::npos) return std::unexpected("path contains a NUL character");
    auto normalised = normalise_absolute(text);
    if (!normalised) return std::unexpected("path must be absolute: " + text);
    for (const PathEntry& deny : entries.deny)
        if (deny.covers(*normalised)) return std::unexpected("path not allowed: " + *normalised);
    for (const PathEntry& allow : entries.allow) {
        if (!allow.covers(*normalised)) continue;
        ScopedPath scoped{*normalised, allow.folder, ""};
        // For an exact-folder entry `below` stays "", since the path then equals the folder.
        if (allow.below) scoped.below = part_below(*normalised, allow.folder);
        return scoped;
    }
    return std::unexpected("path not allowed: " + *normalised + " is outside the Documents folder");
}

}  // namespace qel::fs_access

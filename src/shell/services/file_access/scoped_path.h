#pragma once
// Which paths the page may reach: the path values of the file-access scopes
// in the service's own form, and the check of one requested path against
// them. The check is lexical, on the normalised path; where links lead is
// decided later, when the path is opened beneath its folder.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/call_scopes.h"
#include "support/absolute_path.h"

namespace qel::fs_access {

// The scope variable that names the user's Documents folder.
inline constexpr std::string_view kDocumentVariable = "$DOCUMENT";

// One path value of a scope: a folder itself, or everything below it at any
// depth ("<folder>/**").
struct PathEntry {
    std::string folder;  // absolute and normalised
    bool below = false;

    bool covers(std::string_view normalised) const;
};

// The entry of a scope value {"path": "..."} with "$DOCUMENT" resolved to
// `documents`; nothing for values of another kind or form.
std::optional<PathEntry> path_entry(const nlohmann::json& value, const std::filesystem::path& documents);

// A requested path that is in scope: the folder it must stay beneath, and
// the rest of the path below that folder ("" for the folder itself).
struct ScopedPath {
    std::string shown;  // the normalised path, for messages
    std::string folder;
    std::string below;
};

// Checks the argument `path` (a JSON text) against the call's entries: deny
// entries first, then the first allow entry that covers it. The error is a
// text for the page.
std::expected<ScopedPath, std::string> scoped_path(const nlohmann::json& path, const ScopeEntries<PathEntry>& entries);

}  // namespace qel::fs_access

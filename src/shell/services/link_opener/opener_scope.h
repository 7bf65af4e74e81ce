#pragma once
// The link opener's form of its scopes: "url" values become URL entries
// (a glob over the whole link), "path" values become path entries below a
// base folder the shell names ("$DOCUMENT"). Deny entries win over allow
// entries; a target no allow entry covers is refused.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "glob_pattern.h"
#include "shell/call_scopes.h"

namespace qel::link_opener {

struct UrlEntry {
    GlobPattern pattern;  // whole text, case-sensitive
};

// "$DOCUMENT" alone covers the folder itself; "$DOCUMENT/**" everything
// below it. `below` is matched against what follows the base folder in the
// resolved path: "" for the folder itself, "/a/b" for a file two levels down
// ("*" crosses folders).
struct PathEntry {
    std::string base;  // the folder variable, "$DOCUMENT"
    GlobPattern below;
};

using OpenerEntry = std::variant<UrlEntry, PathEntry>;
using OpenerScope = ScopeEntries<OpenerEntry>;

// The entry for one scope value, or nothing when the value is not one the
// opener understands (it then covers nothing).
std::optional<OpenerEntry> opener_entry_from(const nlohmann::json& value);

bool url_in_scope(const OpenerScope& scope, std::string_view url);

// The folders the path variables stand for, already resolved.
struct BaseFolders {
    std::filesystem::path documents;
};

// `resolved` must be absolute, normalised and free of symbolic links, like
// the base folders.
bool path_in_scope(const OpenerScope& scope, const std::filesystem::path& resolved, const BaseFolders& bases);

// The path a request names, made absolute-normal and with its symbolic
// links resolved as far as it exists: "..", "." and doubled separators are
// removed before anything is looked up, so ".." cannot climb past a checked
// folder. Fails for an empty, relative or NUL-holding path, or when the
// file system cannot be asked.
std::expected<std::filesystem::path, std::string> resolve_requested_path(std::string_view requested);

}  // namespace qel::link_opener

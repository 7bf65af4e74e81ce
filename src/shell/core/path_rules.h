#pragma once
// Path texts as the page's path commands treat them: purely by their
// characters, with "/" as the only separator. Nothing here touches the file
// system.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel::path_rules {

bool is_absolute(std::string_view path);

// Removes "." parts, repeated and trailing separators, and folds each ".."
// into the part before it; ".." above the root stays at the root, ".." at
// the start of a relative path is kept. The empty path becomes ".".
std::string normalize(std::string_view path);

// The non-empty parts joined with "/" and normalised; "." when all are empty.
std::string join(const std::vector<std::string>& parts);

// An absolute path: the parts taken from the right until one is absolute,
// in front of `working_folder` when none is, then normalised.
std::string resolve(const std::vector<std::string>& parts, std::string_view working_folder);

// The last part, trailing separators ignored; with `extension` removed when
// the name ends with it and is longer than it. "" for the root.
std::string basename(std::string_view path, std::optional<std::string_view> extension = std::nullopt);

// Everything before the last part: "/" for a part of the root, "." for a
// single relative part.
std::string dirname(std::string_view path);

// The last part's extension from its last "." on (".txt"); "" when the name
// has no "." after its first character.
std::string extname(std::string_view path);

// Whether `path` is `folder` or lies below it. Both must already be
// canonical (absolute, no links, no "." or ".."): the test compares whole
// parts, so "/home/a-b" is not below "/home/a".
bool is_within(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace qel::path_rules

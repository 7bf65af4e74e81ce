#pragma once
// The lexical rules of absolute paths that the file service and silent
// printing share: where a path leads once "." and ".." are taken away, and
// whether it lies below a folder. Nothing here touches the disk.

#include <optional>
#include <string>
#include <string_view>

namespace qel {

// "/" followed by the path's names with "." and empty names dropped and each
// ".." taking away the name before it (never climbing above "/"); nothing
// when the text is not an absolute path or holds a NUL.
std::optional<std::string> normalise_absolute(std::string_view path);

// Whether the normalised path `path` lies below the normalised folder
// `folder` at any depth (not the folder itself).
bool lies_below(std::string_view path, std::string_view folder);

// The rest of `path` below `folder` when it lies below it ("a/b"); "" for
// the folder itself.
std::string_view part_below(std::string_view path, std::string_view folder);

}  // namespace qel

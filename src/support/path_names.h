#pragma once
// The one reading of a path text as names: "/" is the only separator, and
// the empty names that a leading, doubled or trailing "/" leaves are dropped.
// Every other name is kept as written, "." and ".." included: what they mean
// (skipped, folded into the name before, refused) is each caller's own rule.
// Nothing here touches the disk.

#include <string_view>
#include <vector>

namespace qel {

// The names of `path` in order; the views point into `path`.
std::vector<std::string_view> path_names(std::string_view path);

}  // namespace qel

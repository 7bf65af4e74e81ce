#pragma once
// The five script texts the shell puts into every page of the window, in
// order: the shell core's interface object, then file access, the link
// opener, process control and the updater, each adding its member.

#include <array>
#include <string_view>

namespace qel {

// The shell core's script is a function expression taking the bridge key of
// the run; the shell appends the call. The other four run as they stand.
const std::array<std::string_view, 5>& global_script_texts();

}  // namespace qel

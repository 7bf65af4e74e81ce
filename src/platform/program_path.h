#pragma once
// The full path of the running program's own file, as the firewall rules
// name the program.

#include <string>

namespace qel::platform {

// The path as UTF-8 text, whole however long it is; bytes that are not
// UTF-8 each become U+FFFD. Empty when the system does not give the path.
// Quoting is the caller's business: the text comes back unchanged.
std::string program_path_text();

}  // namespace qel::platform

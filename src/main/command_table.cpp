#include "main/dispatcher.h"

namespace qel {

// Each command joins this table together with its body.
std::span<const CommandSpec> application_commands() { return {}; }

}  // namespace qel

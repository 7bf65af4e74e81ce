#pragma once
// The one text form of a failed call of the print system: its message, a
// blank and its code in parentheses as "0x" and eight upper-case hexadecimal
// digits; the code alone when there is no message.

#include <string>

#include "platform/spooler.h"

namespace qel::printing {

std::string system_error_text(const platform::SystemError& error);

}  // namespace qel::printing

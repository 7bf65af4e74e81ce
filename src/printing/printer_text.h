#pragma once
// The characters a printer name may not hold. The UTF-8 checks and the
// trimming of white space are the shared ones of support/utf8_text.h.

#include <string_view>

namespace qel::printing {

// Whether text holds a control character (U+0000..U+001F, U+007F..U+009F) or
// a double quote; text that is not valid UTF-8 counts as holding one.
bool has_control_or_quote(std::string_view text);

}  // namespace qel::printing

#include "printing/printer_text.h"

#include <cstddef>

#include "support/utf8_text.h"

namespace qel::printing {

bool has_control_or_quote(std::string_view text) {
    if (!is_valid_utf8(text)) return true;  // not text at all
    // In valid UTF-8 a byte below 0x80 is always an ASCII character, and
    // U+0080..U+009F are exactly the pairs 0xC2 0x80..0x9F.
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte <= 0x1F || byte == 0x22 || byte == 0x7F) return true;
        if (byte == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) <= 0x9F) return true;
    }
    return false;
}

}  // namespace qel::printing

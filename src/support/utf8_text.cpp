#include "support/utf8_text.h"

#include <cstddef>

namespace qel {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The UTF-8 sequence that starts at `at`. A well-formed one gives its code
// point; an ill-formed one covers its lead byte and the continuation bytes
// that could still have belonged to it (the maximal subpart that becomes one
// U+FFFD), so the byte that broke it is read again.
struct Scanned {
    char32_t code_point = 0;
    std::size_t length = 0;  // never 0
    bool well_formed = false;
};

// Overlong forms, surrogates and code points above U+10FFFF are ruled out by
// the allowed range of the second byte.
Scanned scan_at(std::string_view bytes, std::size_t at) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    if (lead < 0x80) return {lead, 1, true};
    std::size_t length = 0;
    char32_t code_point = 0;
    unsigned char lower = 0x80, upper = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code_point = lead & 0x0F;
        if (lead == 0xE0) lower = 0xA0;  // no overlong forms
        if (lead == 0xED) upper = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code_point = lead & 0x07;
        if (lead == 0xF0) lower = 0x90;  // no overlong forms
        if (lead == 0xF4) upper = 0x8F;  // nothing above U+10FFFF
    } else {
        return {0, 1, false};
    }
    std::size_t taken = 1;
    while (taken < length && at + taken < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[at + taken]);
        if (byte < lower || byte > upper) break;
        lower = 0x80;
        upper = 0xBF;
        code_point = (code_point << 6) | (byte & 0x3F);
        ++taken;
    }
    return {code_point, taken, taken == length};
}

bool is_white_space_at(const Scanned& scanned) {
    return scanned.well_formed && is_white_space(scanned.code_point);
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        if (static_cast<unsigned char>(bytes[at]) < 0x80) {
            ++at;
            continue;
        }
        const Scanned scanned = scan_at(bytes, at);
        if (!scanned.well_formed) return false;
        at += scanned.length;
    }
    return true;
}

std::string repair_utf8(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string text;
    text.reserve(bytes.size() + 16);
    for (std::size_t at = 0; at < bytes.size();) {
        const Scanned scanned = scan_at(bytes, at);
        if (scanned.well_formed) text.append(bytes.substr(at, scanned.length));
        else text += kReplacement;
        at += scanned.length;
    }
    return text;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string_view trim_trailing_white_space(std::string_view text) {
    std::size_t keep = 0;  // the end of the last character that is not white space
    for (std::size_t at = 0; at < text.size();) {
        const Scanned scanned = scan_at(text, at);
        // A broken sequence is no white space; it is stepped over a byte at a
        // time, as a byte inside it may start a character of its own.
        const std::size_t step = scanned.well_formed ? scanned.length : 1;
        if (!is_white_space_at(scanned)) keep = at + step;
        at += step;
    }
    return text.substr(0, keep);
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        const Scanned scanned = scan_at(text, start);
        if (!is_white_space_at(scanned)) break;
        start += scanned.length;
    }
    return trim_trailing_white_space(text.substr(start));
}

std::vector<std::string_view> split_on_white_space(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t word_start = 0;
    bool in_word = false;
    for (std::size_t at = 0; at < text.size();) {
        const Scanned scanned = scan_at(text, at);
        const bool space = is_white_space_at(scanned);
        if (space && in_word) {
            words.push_back(text.substr(word_start, at - word_start));
            in_word = false;
        } else if (!space && !in_word) {
            word_start = at;
            in_word = true;
        }
        at += scanned.well_formed ? scanned.length : 1;
    }
    if (in_word) words.push_back(text.substr(word_start));
    return words;
}

}  // namespace qel

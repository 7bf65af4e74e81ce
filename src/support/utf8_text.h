#pragma once
// UTF-8 checks and repair, and white space as Unicode's White_Space property
// defines it. Plain functions over bytes that need no library, so the LAN
// request reader that uses them can be compiled and fuzzed on its own.

#include <string>
#include <string_view>
#include <vector>

namespace qel {

bool is_valid_utf8(std::string_view bytes);

// Each maximal ill-formed subsequence becomes one U+FFFD (the replacement
// practice of the Unicode standard and of web browsers).
std::string repair_utf8(std::string_view bytes);

// The White_Space code points: U+0009..U+000D, U+0020, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_white_space(char32_t code_point);

// Trimming stops at the first byte that does not start a well-formed
// character, so any bytes are safe to pass.
std::string_view trim_white_space(std::string_view text);
std::string_view trim_trailing_white_space(std::string_view text);

// The words of `text` between runs of white space; a byte that starts no
// well-formed character belongs to a word.
std::vector<std::string_view> split_on_white_space(std::string_view text);

}  // namespace qel

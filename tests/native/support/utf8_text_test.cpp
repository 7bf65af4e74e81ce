// The shared UTF-8 rules: what counts as well formed, how broken bytes are
// repaired, and where white space is trimmed and split.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/utf8_text.h"

namespace qel {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";

TEST(Utf8Text, ValidityAndRepair) {
    struct Case {
        std::string bytes;
        std::string repaired;  // equal to `bytes` exactly when they are valid
    };
    const Case cases[] = {
        {"", ""},
        {"กขค", "กขค"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},  // U+10FFFF, the last code point
        {"\xC0\x80", kFffd + kFffd},               // overlong: no lead byte takes it
        {"\xE0\x80\x80", kFffd + kFffd + kFffd},   // overlong three-byte form
        {"\xED\xA0\x80", kFffd + kFffd + kFffd},   // a surrogate
        {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},  // above U+10FFFF
        {"\xE0\xB8", kFffd},                       // cut short: one maximal subpart
        {"\x80", kFffd},
        {"a\xE0\xB8z\xF0\x9F\x98", "a" + kFffd + "z" + kFffd},
        {"a\xE0\xA4" "b\xED\xA0\x80" "c\xF4\x90", "a" + kFffd + "b" + kFffd + kFffd + kFffd + "c" + kFffd + kFffd},
        {"bad\xFF\xFEname", "bad" + kFffd + kFffd + "name"},
        {"\xE0\xB8\xE0\xB8\x81", kFffd + "ก"},  // the byte that broke a sequence starts the next
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.repaired) << c.bytes;
        EXPECT_EQ(repair_utf8(c.bytes), c.repaired) << c.bytes;
    }
}

TEST(Utf8Text, WhiteSpaceIsUnicodesWhiteSpaceProperty) {
    for (char32_t c : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2005, 0x200A, 0x2028,
                       0x2029, 0x202F, 0x205F, 0x3000})
        EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
    for (char32_t c : {0x00, 0x08, 0x0E, 0x1F, 0x21, 0x84, 0x86, 0x9F, 0x180E, 0x1FFF, 0x200B, 0x2027, 0x202A,
                       0x2060, 0x3001, 0xFEFF})
        EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
}

TEST(Utf8Text, TrimsWhiteSpaceAndPassesBrokenBytes) {
    struct Case {
        std::string text;
        std::string trimmed;
        std::string trailing_trimmed;
    };
    const Case cases[] = {
        {"\u3000 a b\u00a0\r\n", "a b", "\u3000 a b"},
        {"\u200b", "\u200b", "\u200b"},  // zero width space is not White_Space
        {" \xff ", "\xff", " \xff"},
        {"", "", ""},
        {" \t\u2028 ", "", ""},
        {"\u0085x\u0085", "x", "\u0085x"},
        {"a\xE0\xB8 ", "a\xE0\xB8", "a\xE0\xB8"},  // a cut-short sequence is no white space
        {"\xC2 ", "\xC2", "\xC2"},                  // a lead byte without its continuation
    };
    for (const Case& c : cases) {
        EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.text;
        EXPECT_EQ(trim_trailing_white_space(c.text), c.trailing_trimmed) << c.text;
    }
}

TEST(Utf8Text, SplitsOnRunsOfWhiteSpace) {
    struct Case {
        std::string text;
        std::vector<std::string_view> words;
    };
    const Case cases[] = {
        {"GET /rpc HTTP/1.1", {"GET", "/rpc", "HTTP/1.1"}},
        {"  a\u3000\u00a0b\t", {"a", "b"}},
        {"", {}},
        {" \u2003 ", {}},
        {"a\xFF" "b c", {"a\xFF" "b", "c"}},
        {"\xE2\x80 x", {"\xE2\x80", "x"}},  // a broken sequence belongs to a word
    };
    for (const Case& c : cases) EXPECT_EQ(split_on_white_space(c.text), c.words) << c.text;
}

}  // namespace
}  // namespace qel

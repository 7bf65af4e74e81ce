/*
 * Turns pattern text into literal, single-character and star tokens once, then walks those tokens
 * against a candidate without changing them, so one compiled pattern can serve many calls.
 */
#include "glob_pattern.h"

namespace qel {

std::expected<GlobPattern, std::string> GlobPattern::compile(std::string_view text) {
    GlobPattern p;
    p.text_ = std::string(text);
    for (char c : text) {
        if (c == '*') {
            // Consecutive stars mean the same as one.
            if (p.tokens_.empty() || p.tokens_.back().kind != Token::Kind::any_run)
                p.tokens_.push_back({Token::Kind::any_run, {}});
        } else if (c == '?') {
            p.tokens_.push_back({Token::Kind::any_one, {}});
        } else {
            // Adjacent ordinary characters grow one literal token, so "ab*c" becomes "ab", a star
            // and "c".
            if (p.tokens_.empty() || p.tokens_.back().kind != Token::Kind::literal)
                p.tokens_.push_back({Token::Kind::literal, {}});
            p.tokens_.back().literal += c;
        }
    }
    return p;
}

bool GlobPattern::matches(std::string_view s) const {
    // Iterative matching with back-tracking to the last star: linear in
    // practice, and never recursive, whatever the pattern.
    std::size_t ti = 0, si = 0;
    std::size_t star_ti = std::string::npos, star_si = 0;
    while (si < s.size() || ti < tokens_.size()) {
        if (ti < tokens_.size()) {
            const Token& t = tokens_[ti];
            if (t.kind == Token::Kind::any_run) {
                star_ti = ti++;
                star_si = si;
                continue;
            }
            if (t.kind == Token::Kind::any_one && si < s.size()) {
                ++ti;
                ++si;
                continue;
            }
            if (t.kind == Token::Kind::literal && s.substr(si, t.literal.size()) == t.literal) {
                ++ti;
                si += t.literal.size();
                continue;
            }
        }
        // On a mismatch only the latest star is retried, taking one more character: "*ab" on "aab"
        // fails at offset 0, then matches from offset 1. With no star, or a star already reaching
        // the end, nothing is left to try.
        if (star_ti == std::string::npos || star_si >= s.size()) return false;
        ti = star_ti + 1;
        si = ++star_si;
    }
    return true;
}

}  // namespace qel

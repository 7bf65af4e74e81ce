#include "lan/lan_token.h"

#include <sodium.h>

#include "support/utf8_text.h"

namespace qel::lan {

std::string_view caller_kind_text(CallerKind kind) { return kind == CallerKind::pc ? "pc" : "phone"; }

bool token_takes_part(std::string_view stored) { return trim_white_space(stored).size() >= kShortestToken; }

bool tokens_equal(std::string_view presented, std::string_view stored) {
    if (presented.size() != stored.size()) return false;
    return sodium_memcmp(presented.data(), stored.data(), presented.size()) == 0;
}

namespace {

bool matches(std::string_view presented, std::string_view stored) {
    // The length test before the comparison is an ordinary one: the length of
    // a token is no secret worth hiding.
    return !presented.empty() && token_takes_part(stored) && presented.size() == stored.size() &&
           tokens_equal(presented, stored);
}

}  // namespace

std::optional<CallerKind> caller_kind_for(std::string_view presented, const LanTokens& tokens) {
    if (matches(presented, tokens.pc)) return CallerKind::pc;
    if (matches(presented, tokens.phone)) return CallerKind::phone;
    return std::nullopt;
}

}  // namespace qel::lan

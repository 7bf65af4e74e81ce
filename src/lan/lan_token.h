#pragma once
// Which of the server's two tokens a request presents.

#include <optional>
#include <string>
#include <string_view>

namespace qel::lan {

enum class CallerKind { pc, phone };

std::string_view caller_kind_text(CallerKind kind);

// The stored tokens of one server start, exactly as the page gave them.
struct LanTokens {
    std::string pc;
    std::string phone;  // empty when the page gave none
};

// A token shorter than this (after trimming) opens nothing.
inline constexpr std::size_t kShortestToken = 8;

// Whether a stored token may be compared at all: at least 8 bytes once white
// space is trimmed, so a token of blanks never opens the server.
bool token_takes_part(std::string_view stored);

// Equality of two texts of the same length, in time that depends on the
// length alone.
bool tokens_equal(std::string_view presented, std::string_view stored);

// The pc token is tried first; nothing for a bad token.
std::optional<CallerKind> caller_kind_for(std::string_view presented, const LanTokens& tokens);

}  // namespace qel::lan

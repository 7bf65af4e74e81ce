#pragma once
// Glob patterns for window labels and URL scopes. "*" matches any run of
// characters ("/" included, and also none), "?" exactly one character; every
// other character matches itself, letter case significant. The whole text must
// match. A pattern keeps its text beside the compiled form.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

class GlobPattern {
public:
    static std::expected<GlobPattern, std::string> compile(std::string_view text);

    bool matches(std::string_view candidate) const;
    const std::string& text() const { return text_; }

    bool operator==(const GlobPattern& other) const { return text_ == other.text_; }

private:
    struct Token {
        enum class Kind { literal, any_run, any_one } kind;
        std::string literal;
    };
    std::string text_;
    std::vector<Token> tokens_;
};

}  // namespace qel

#pragma once
// Semantic Versioning 2.0.0: parsing and precedence.

#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qel {

struct SemVer {
    // A pre-release identifier is numeric or alphanumeric; numeric ones order
    // numerically and before alphanumeric ones.
    using Identifier = std::variant<std::uint64_t, std::string>;

    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<Identifier> pre_release;
    std::vector<std::string> build;  // ignored by precedence

    static std::expected<SemVer, std::string> parse(std::string_view text);

    // Precedence: build metadata does not count.
    std::strong_ordering operator<=>(const SemVer& other) const;
    bool operator==(const SemVer& other) const { return (*this <=> other) == 0; }

    std::string to_string() const;
};

}  // namespace qel

/*
 * Reads version text into numbers and identifier lists, ranks two versions and writes one back as
 * text. Parsing cuts off the build part and then the pre-release part before it splits what
 * remains at dots, and the first rule broken ends it with an error text. Comparison relies on what
 * parsing stored: all-digit pre-release identifiers are kept as integers and the rest as strings.
 * Build identifiers survive into the text but not into the ordering, so versions that compare
 * equal can print differently.
 */
#include "semver.h"

#include <charconv>

namespace qel {
namespace {

bool is_alnum_or_hyphen(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// An empty text counts as not numeric, which lets parse_number refuse the gap in "1..2".
bool all_digits(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return !s.empty();
}

std::expected<std::uint64_t, std::string> parse_number(std::string_view s, std::string_view what) {
    if (!all_digits(s)) return std::unexpected("invalid " + std::string(what) + " number");
    if (s.size() > 1 && s[0] == '0') return std::unexpected(std::string(what) + " number has a leading zero");
    std::uint64_t value = 0;
    // from_chars reports a value beyond 64 bits as an error instead of wrapping.
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size())
        return std::unexpected(std::string(what) + " number is too large");
    return value;
}

// Empty pieces are kept, so "a..b" gives three parts and the callers can refuse the middle one; an
// empty text gives one empty part.
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = s.find('.', start);
        parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts;
}

}  // namespace

std::expected<SemVer, std::string> SemVer::parse(std::string_view text) {
    SemVer v;
    std::string_view core = text;
    std::string_view pre;
    std::string_view build;
    // The plus is sought first because build metadata may hold hyphens: in "1.0.0+a-b" the hyphen
    // must not start a pre-release.
    if (auto plus = core.find('+'); plus != std::string_view::npos) {
        build = core.substr(plus + 1);
        core = core.substr(0, plus);
        if (build.empty()) return std::unexpected("empty build metadata");
    }
    if (auto dash = core.find('-'); dash != std::string_view::npos) {
        pre = core.substr(dash + 1);
        core = core.substr(0, dash);
        // Refused here because an empty `pre` later means that there was none.
        if (pre.empty()) return std::unexpected("empty pre-release");
    }
    auto numbers = split_dots(core);
    if (numbers.size() != 3) return std::unexpected("expected major.minor.patch");
    auto major = parse_number(numbers[0], "major");
    if (!major) return std::unexpected(major.error());
    auto minor = parse_number(numbers[1], "minor");
    if (!minor) return std::unexpected(minor.error());
    auto patch = parse_number(numbers[2], "patch");
    if (!patch) return std::unexpected(patch.error());
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;

    if (!pre.empty()) {
        for (std::string_view id : split_dots(pre)) {
            if (id.empty()) return std::unexpected("empty pre-release identifier");
            for (char c : id)
                if (!is_alnum_or_hyphen(c)) return std::unexpected("invalid character in pre-release");
            // Digits alone make a number, so "01" is refused for its leading zero while "01a"
            // stays text.
            if (all_digits(id)) {
                auto n = parse_number(id, "pre-release");
                if (!n) return std::unexpected(n.error());
                v.pre_release.emplace_back(*n);
            } else {
                v.pre_release.emplace_back(std::string(id));
            }
        }
    }
    if (!build.empty()) {
        for (std::string_view id : split_dots(build)) {
            if (id.empty()) return std::unexpected("empty build identifier");
            for (char c : id)
                if (!is_alnum_or_hyphen(c)) return std::unexpected("invalid character in build metadata");
            // Kept as text even when all digits, so "001" keeps its zeros.
            v.build.emplace_back(id);
        }
    }
    return v;
}

std::strong_ordering SemVer::operator<=>(const SemVer& other) const {
    if (auto c = major <=> other.major; c != 0) return c;
    if (auto c = minor <=> other.minor; c != 0) return c;
    if (auto c = patch <=> other.patch; c != 0) return c;
    // A version without pre-release ranks above one with it.
    if (pre_release.empty() || other.pre_release.empty())
        return pre_release.empty() <=> other.pre_release.empty();
    const std::size_t n = std::min(pre_release.size(), other.pre_release.size());
    // The first differing identifier decides, so rc.2 ranks below rc.10; if all shared ones agree,
    // the longer list ranks higher.
    for (std::size_t i = 0; i < n; ++i) {
        const auto& a = pre_release[i];
        const auto& b = other.pre_release[i];
        if (a.index() != b.index()) return a.index() <=> b.index();  // numeric first
        if (auto c = a <=> b; c != 0) return c;
    }
    return pre_release.size() <=> other.pre_release.size();
}

std::string SemVer::to_string() const {
    std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
    for (std::size_t i = 0; i < pre_release.size(); ++i) {
        s += i == 0 ? "-" : ".";
        if (auto n = std::get_if<std::uint64_t>(&pre_release[i])) s += std::to_string(*n);
        else s += std::get<std::string>(pre_release[i]);
    }
    for (std::size_t i = 0; i < build.size(); ++i) s += (i == 0 ? "+" : ".") + build[i];
    return s;
}

}  // namespace qel

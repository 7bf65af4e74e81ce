/*
 * Turns the text that ufw and firewall-cmd print into rules, rule numbers and zone names, and
 * joins such results into the check's answer. For ufw, the text is cut into lines, each line below
 * the dashes becomes a UfwRule or is dropped, and the two LAN functions then filter those rules by
 * comment. Nothing here starts a tool or keeps state between calls. Inside, the work is done on
 * views into the caller's text, while the results own their strings and may outlive it.
 */
#include "platform/linux/firewall_tools.h"

#include <algorithm>
#include <charconv>

#include "platform/firewall.h"
#include "support/utf8_text.h"

namespace qel::platform::firewall_tools {
namespace {

// The views point into `text`, which must outlive them. A final line break adds no empty line:
// "a\r\nb\n" gives "a" and "b", and empty text gives nothing.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool is_one_of(std::string_view word, std::initializer_list<std::string_view> words) {
    return std::ranges::find(words, word) != words.end();
}

// "[ 3] rest" gives 3 and "rest"; a line without the bracket is left as it is.
std::optional<int> take_rule_number(std::string_view& line) {
    if (!line.starts_with('[')) return std::nullopt;
    const std::size_t close = line.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // from_chars takes no leading white space, so the padding in "[ 3]" has to go first.
    const std::string_view digits = trim_white_space(line.substr(1, close - 1));
    int number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // Digits must fill the whole bracket: "[3x]" and "[]" give no number, and `line` is cut only
    // after this test has passed.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    line.remove_prefix(close + 1);
    return number;
}

std::optional<UfwRule> parse_rule_line(std::string_view line) {
    UfwRule rule;
    rule.number = take_rule_number(line);
    // ufw writes the comment last, after " # "; the other columns hold no "#".
    if (const std::size_t mark = line.find(" # "); mark != std::string_view::npos) {
        // The comment is cut off before the words are looked at, so that a comment holding the
        // word "ALLOW" can't be taken for the action.
        rule.comment = std::string(trim_white_space(line.substr(mark + 3)));
        line = line.substr(0, mark);
    }
    const std::vector<std::string_view> words = split_on_white_space(line);
    const auto action = std::ranges::find_if(words, [](std::string_view word) {
        return is_one_of(word, {"ALLOW", "DENY", "REJECT", "LIMIT"});
    });
    // Lines without an action word, such as blank ones, are no rules.
    if (action == words.end()) return std::nullopt;
    rule.action = std::string(*action);
    const auto next = action + 1;
    // "[ 2] 80/tcp ALLOW IN Anywhere" gives IN from the word after ALLOW; in "80/tcp ALLOW
    // Anywhere" that word is no direction, so IN is filled in.
    rule.direction = (next != words.end() && is_one_of(*next, {"IN", "OUT", "FWD"})) ? std::string(*next) : "IN";
    return rule;
}

std::string joined(const std::vector<std::string>& entries) {
    std::string text;
    for (const std::string& entry : entries) {
        if (!text.empty()) text += ',';
        text += entry;
    }
    return text;
}

}  // namespace

ProcessOptions tool_options(std::chrono::milliseconds time_limit, OnTimeLimit on_time_limit) {
    ProcessOptions options;
    options.time_limit = time_limit;
    options.on_time_limit = on_time_limit;
    // The readers below compare with English words such as "Status: active", which a translated
    // answer would not hold.
    options.environment_overrides = {{"LC_ALL", "C"}};
    return options;
}

bool is_lan_rule_comment(std::string_view comment) { return comment == kPortRuleName || comment == kProgramRuleName; }

std::optional<bool> ufw_status_active(std::string_view status_output) {
    for (const std::string_view line : lines_of(status_output)) {
        const std::string_view trimmed = trim_white_space(line);
        // The whole trimmed line must match, and the first match decides.
        if (trimmed == "Status: active") return true;
        if (trimmed == "Status: inactive") return false;
    }
    return std::nullopt;
}

std::vector<UfwRule> parse_ufw_rules(std::string_view status_output) {
    std::vector<UfwRule> rules;
    bool in_table = false;
    for (const std::string_view line : lines_of(status_output)) {
        if (!in_table) {
            // The table starts after the line of dashes under its heading.
            in_table = trim_white_space(line).starts_with("--");
            // The line of dashes is itself skipped; without such a line the result is empty.
            continue;
        }
        if (auto rule = parse_rule_line(line)) rules.push_back(std::move(*rule));
    }
    return rules;
}

std::vector<int> ufw_lan_rule_numbers(std::string_view numbered_output) {
    std::vector<int> numbers;
    for (const UfwRule& rule : parse_ufw_rules(numbered_output)) {
        if (rule.number && is_lan_rule_comment(rule.comment)) numbers.push_back(*rule.number);
    }
    std::ranges::sort(numbers, std::greater<>());
    // Each number may come only once: after rule 3 is deleted, the next rule moves up to 3, and a
    // second delete would hit it. unique drops only neighbours, so the sort has to come first.
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

std::vector<std::string> ufw_lan_rule_entries(std::string_view verbose_output) {
    std::vector<std::string> entries;
    for (const UfwRule& rule : parse_ufw_rules(verbose_output)) {
        if (rule.direction != "IN" || !is_lan_rule_comment(rule.comment)) continue;
        const bool admits = rule.action == "ALLOW" || rule.action == "LIMIT";
        entries.push_back(std::string(admits ? "Allow" : "Block") + "|Any");
    }
    return entries;
}

std::vector<std::string> firewalld_words(std::string_view output) {
    std::vector<std::string> words;
    // Copies each word, since the views end with the caller's `output`.
    for (const std::string_view word : split_on_white_space(output)) words.emplace_back(word);
    return words;
}

std::vector<std::string> firewalld_active_zones(std::string_view output) {
    std::vector<std::string> zones;
    for (const std::string_view line : lines_of(output)) {
        // The empty test must come first, as front() needs a character. In "public (default)\n
        // interfaces: eth0" the indented line is passed over and only "public" is kept.
        if (line.empty() || is_white_space(static_cast<unsigned char>(line.front()))) continue;
        const std::vector<std::string_view> words = split_on_white_space(line);
        if (!words.empty()) zones.emplace_back(words.front());
    }
    return zones;
}

// An empty list still gets its line: "ufw" with one port rule and nothing else gives
// "FW=ufw\nCAT=\nPROG=\nPORT=Allow|Any\n".
std::string check_text(std::string_view firewall, const std::vector<std::string>& categories,
                       const std::vector<std::string>& program_rules, const std::vector<std::string>& port_rules) {
    return "FW=" + std::string(firewall) + "\nCAT=" + joined(categories) + "\nPROG=" + joined(program_rules) +
           "\nPORT=" + joined(port_rules) + "\n";
}

}  // namespace qel::platform::firewall_tools

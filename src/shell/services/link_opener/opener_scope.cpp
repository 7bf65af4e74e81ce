/*
 * Parses the opener's scope values and matches links and paths against them. opener_entry_from
 * turns each JSON value into a URL or a path entry, and url_in_scope and path_in_scope test a
 * target against the entries of their own kind, deny before allow. Links are matched as plain
 * text, while paths must first go through resolve_requested_path, because part_below compares path
 * parts and knows nothing of links or "..".
 */
#include "shell/services/link_opener/opener_scope.h"

#include <vector>

#include "platform/path_text.h"

namespace qel::link_opener {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDocumentFolder = "$DOCUMENT";

// The root is a part of its own: "/home/u" gives "/", "home" and "u".
std::vector<fs::path> components(const fs::path& path) {
    std::vector<fs::path> out;
    for (const auto& part : path)
        if (!part.empty()) out.push_back(part);  // a trailing separator shows as an empty part
    return out;
}

// What follows `base` in `path` ("" for the folder itself, "/a/b" below it),
// or nothing when `path` is not `base` or below it. Compared part by part,
// so "Documents2" is not below "Documents".
std::optional<std::string> part_below(const fs::path& path, const fs::path& base) {
    const auto path_parts = components(path);
    const auto base_parts = components(base);
    // An empty base would be a prefix of every path, so it has to count as no match.
    if (base_parts.empty() || path_parts.size() < base_parts.size()) return std::nullopt;
    for (std::size_t i = 0; i < base_parts.size(); ++i)
        if (path_parts[i] != base_parts[i]) return std::nullopt;
    std::string rest;
    // With base "/home/u/Documents" (four parts) and path "/home/u/Documents/a/b" (six), the loop
    // adds parts 4 and 5 and gives "/a/b".
    for (std::size_t i = base_parts.size(); i < path_parts.size(); ++i) rest.append("/").append(platform::utf8_text(path_parts[i]));
    return rest;
}

// The result points into `bases` and is valid only as long as that is; an unknown name gives null,
// and its entry then covers nothing.
const fs::path* base_folder(std::string_view name, const BaseFolders& bases) {
    if (name == kDocumentFolder) return &bases.documents;
    return nullptr;
}

bool path_entry_covers(const PathEntry& entry, const fs::path& resolved, const BaseFolders& bases) {
    const fs::path* base = base_folder(entry.base, bases);
    if (!base) return false;
    auto rest = part_below(resolved, *base);
    // The optional is tested first: "" is a real result, the folder itself, and differs from no
    // result.
    return rest && entry.below.matches(*rest);
}

// Entries of the other kind are skipped, so a URL entry neither allows nor denies a path.
template <class Entry, class Covers>
bool any_covers(const std::vector<OpenerEntry>& entries, Covers covers) {
    for (const auto& e : entries)
        if (const auto* entry = std::get_if<Entry>(&e); entry && covers(*entry)) return true;
    return false;
}

}  // namespace

std::optional<OpenerEntry> opener_entry_from(const nlohmann::json& value) {
    // Exactly one key is accepted, so a value with an extra condition is dropped and not applied
    // without it.
    if (!value.is_object() || value.size() != 1) return std::nullopt;
    if (auto url = value.find("url"); url != value.end() && url->is_string()) {
        auto pattern = GlobPattern::compile(url->get<std::string>());
        if (!pattern) return std::nullopt;
        return UrlEntry{std::move(*pattern)};
    }
    if (auto path = value.find("path"); path != value.end() && path->is_string()) {
        const std::string text = path->get<std::string>();
        if (!text.starts_with(kDocumentFolder)) return std::nullopt;
        const std::string_view below = std::string_view(text).substr(kDocumentFolder.size());
        if (!below.empty() && below.front() != '/') return std::nullopt;  // "$DOCUMENTS..." is another name
        auto pattern = GlobPattern::compile(below);
        if (!pattern) return std::nullopt;
        return PathEntry{std::string(kDocumentFolder), std::move(*pattern)};
    }
    return std::nullopt;
}

bool url_in_scope(const OpenerScope& scope, std::string_view url) {
    auto covers = [url](const UrlEntry& e) { return e.pattern.matches(url); };
    // Deny is asked first and ends the check, so the order of entries in the scope has no effect.
    if (any_covers<UrlEntry>(scope.deny, covers)) return false;
    return any_covers<UrlEntry>(scope.allow, covers);
}

bool path_in_scope(const OpenerScope& scope, const fs::path& resolved, const BaseFolders& bases) {
    auto covers = [&](const PathEntry& e) { return path_entry_covers(e, resolved, bases); };
    if (any_covers<PathEntry>(scope.deny, covers)) return false;
    return any_covers<PathEntry>(scope.allow, covers);
}

std::expected<fs::path, std::string> resolve_requested_path(std::string_view requested) {
    if (requested.empty()) return std::unexpected("the path is empty");
    if (requested.find('\0') != std::string_view::npos) return std::unexpected("the path holds a NUL character");
    fs::path path = platform::path_of_utf8(requested);
    if (!path.is_absolute()) return std::unexpected("the path is not absolute");
    // Lexical first: ".." is taken away against the text the page gave, so
    // what is checked and what is opened are the same place.
    std::error_code error;
    // weakly_canonical accepts a missing tail: if only "/d" exists, "/d/new/x" has the links in
    // "/d" resolved and "new/x" appended as it stands.
    fs::path resolved = fs::weakly_canonical(path.lexically_normal(), error);
    if (error) return std::unexpected(error.message());
    // Drops a trailing separator, so "/a/b/" becomes "/a/b"; the root "/" has no relative part and
    // is left alone.
    if (!resolved.has_filename() && resolved.has_relative_path()) resolved = resolved.parent_path();
    return resolved;
}

}  // namespace qel::link_opener

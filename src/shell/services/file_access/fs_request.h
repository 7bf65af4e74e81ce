#pragma once
// One call of a file-access command as its handler sees it: the arguments,
// the call's path scope, and helpers that turn arguments into checked paths
// and open folders. Handlers answer with a JSON value or an error text.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/folder_root.h"
#include "shell/services/file_access/scoped_path.h"
#include "shell/shell_builder.h"

namespace qel::fs_access {

using platform::FolderRoot;
using platform::Resolution;

using FsResult = std::expected<nlohmann::json, std::string>;

struct FsRequest {
    const nlohmann::json& args;  // an object
    ServiceCall& service;
    const ScopeEntries<PathEntry>& scope;
    Resolution resolution;

    // The path named by the argument `key`, checked against the scope, with
    // the folder it must stay beneath opened.
    struct Target {
        ScopedPath path;
        FolderRoot root;
    };
    std::expected<Target, std::string> target(std::string_view key) const;
    // The two steps of target(): the checked path, and its folder opened
    // (the error is an errno value).
    std::expected<ScopedPath, std::string> scoped(std::string_view key) const;
    std::expected<FolderRoot, int> open_root(const ScopedPath& path) const {
        return FolderRoot::open(path.folder, resolution);
    }

    // args.options[name], when it is of the wanted type.
    std::optional<bool> option_bool(std::string_view name) const;
    std::optional<std::uint64_t> option_number(std::string_view name) const;
    std::optional<std::uint32_t> option_mode() const;

    // A resource id argument; the error names what is missing.
    std::expected<std::uint32_t, std::string> resource_id(std::string_view key = "rid") const;
    // A non-negative integer argument.
    std::expected<std::uint64_t, std::string> count(std::string_view key, std::optional<std::uint64_t> fallback) const;
    // Bytes sent as standard base64 text in the argument `key`.
    std::expected<std::string, std::string> bytes(std::string_view key) const;

    // The calling page's open files, line readers and watchers.
    std::expected<ResourceTable*, std::string> resources() const;
};

// "<action> <path>: <system reason> (os error N)"; a path that leads outside
// its folder gets the refusal text instead.
std::string failure(std::string_view action, std::string_view path, int error);
// "<system reason> (os error N)".
std::string os_reason(int error);
// An errno value as the status of a handler's step.
inline int error_of(const std::expected<void, int>& done) { return done ? 0 : done.error(); }

// Standard base64, as the page's script decodes it.
std::string to_base64(std::string_view bytes);

}  // namespace qel::fs_access

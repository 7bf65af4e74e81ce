#pragma once
// Which commands of the shell and its services the page may call, from which
// window and page, and on which targets (scopes).

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "glob_pattern.h"

namespace qel {

// Where a page command comes from.
struct CallOrigin {
    std::string window_label;
    std::string webview_label;
    bool local_page = false;  // the page served from the embedded assets
    std::string url;          // the page's address, for remote grants
};

struct ExecutionContext {
    // Absent: the application's own (local) page; present: remote pages whose
    // address matches.
    std::optional<GlobPattern> remote_url;
    bool operator==(const ExecutionContext&) const = default;
};

struct CommandGrant {
    std::optional<std::uint64_t> scope_id;
    std::vector<GlobPattern> windows;
    std::vector<GlobPattern> webviews;
    ExecutionContext context;

    bool matches(const CallOrigin& origin) const;
    bool operator==(const CommandGrant&) const = default;
};

struct ScopeSet {
    std::vector<nlohmann::json> allow;
    std::vector<nlohmann::json> deny;
    bool operator==(const ScopeSet&) const = default;
};

// What a service derives from a scope is kept here so each scope is converted
// once. Filled by the services while the program runs.
struct ScopeCache {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<const void>> by_service;
};

using CommandTable = std::map<std::string, std::vector<CommandGrant>, std::less<>>;

struct CommandAuthority {
    std::map<std::string, nlohmann::json, std::less<>> permission_catalogue;
    CommandTable allowed;
    CommandTable denied;
    std::map<std::uint64_t, ScopeSet> command_scopes;
    std::map<std::string, ScopeSet, std::less<>> global_scopes;
    std::map<std::uint64_t, std::shared_ptr<ScopeCache>> command_scope_caches;
    std::shared_ptr<ScopeCache> global_scope_cache;
    bool own_manifest = false;

    // The scope ids of the grants that allow `key` from `origin`, in grant
    // order (an id may be absent), or the refusal text.
    struct Resolution {
        std::vector<std::uint64_t> scope_ids;
    };
    std::expected<Resolution, std::string> resolve(std::string_view key, const CallOrigin& origin) const;

    // The caches belong to the running shell, not to the configuration.
    bool operator==(const CommandAuthority& o) const {
        return permission_catalogue == o.permission_catalogue && allowed == o.allowed && denied == o.denied &&
               command_scopes == o.command_scopes && global_scopes == o.global_scopes &&
               own_manifest == o.own_manifest;
    }
};

// Command keys are "<namespace>:<command>"; the page calls them as
// "plugin:<namespace>|<command>".
std::string command_key(std::string_view name_space, std::string_view command);

// The granted commands, by namespace, in key order.
const std::map<std::string_view, std::vector<std::string_view>>& granted_commands();

inline constexpr std::string_view kWindowMain = "main";
inline constexpr std::string_view kFileAccessNamespace = "fs";
inline constexpr std::uint64_t kOpenUrlScopeId = 1;
inline constexpr std::uint64_t kOpenPathScopeId = 2;

CommandAuthority build_command_authority();

}  // namespace qel

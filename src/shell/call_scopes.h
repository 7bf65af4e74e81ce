#pragma once
// The scopes that apply to one call of a shell service: the command scopes of
// the grants that allowed it, in grant order, then the global scope of the
// command's namespace. A service turns the scope values into entries of its
// own once per scope and keeps them in the scope's cache.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "command_authority.h"

namespace qel {

struct AppliedScope {
    const ScopeSet* set = nullptr;
    std::shared_ptr<ScopeCache> cache;
};

struct CallScopes {
    std::vector<AppliedScope> command;  // grant order
    std::optional<AppliedScope> global;

    bool empty() const { return command.empty() && !global; }
};

// A service's form of the scopes of one call; a target is reachable when no
// deny entry and at least one allow entry covers it.
template <class Entry>
struct ScopeEntries {
    std::vector<Entry> allow;
    std::vector<Entry> deny;
};

// The entries of every applied scope, command scopes first. `convert` turns
// one JSON value into an entry, or nothing when the value is not of the
// service's kind (it is then skipped). Each scope is converted once per
// service: the result is kept in that scope's cache under `service`.
template <class Entry, class Convert>
ScopeEntries<Entry> scope_entries(const CallScopes& scopes, std::string_view service, Convert convert) {
    ScopeEntries<Entry> out;
    auto add = [&](const AppliedScope& applied) {
        std::shared_ptr<const ScopeEntries<Entry>> converted;
        {
            std::lock_guard<std::mutex> hold(applied.cache->mutex);
            auto& slot = applied.cache->by_service[std::string(service)];
            if (!slot) {
                auto made = std::make_shared<ScopeEntries<Entry>>();
                for (const auto& v : applied.set->allow)
                    if (auto e = convert(v)) made->allow.push_back(std::move(*e));
                for (const auto& v : applied.set->deny)
                    if (auto e = convert(v)) made->deny.push_back(std::move(*e));
                slot = made;
            }
            converted = std::static_pointer_cast<const ScopeEntries<Entry>>(slot);
        }
        out.allow.insert(out.allow.end(), converted->allow.begin(), converted->allow.end());
        out.deny.insert(out.deny.end(), converted->deny.begin(), converted->deny.end());
    };
    for (const auto& applied : scopes.command) add(applied);
    if (scopes.global) add(*scopes.global);
    return out;
}

}  // namespace qel

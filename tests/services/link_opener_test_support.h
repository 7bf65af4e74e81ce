#pragma once
// Calling the shell's router the way the command bridge does, and reading
// the one answer.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/command_router.h"

namespace qel::testing_support {

struct Answer {
    std::optional<bool> ok;  // absent: not answered
    nlohmann::json value;

    std::string error_text() const { return value.is_string() ? value.get<std::string>() : value.dump(); }
};

inline Answer route(CommandRouter& router, const std::string& name, nlohmann::json args, const CallOrigin& origin) {
    Answer answer;
    CommandCall call;
    call.name = name;
    call.args.value = std::move(args);
    call.reply = Reply([&answer](bool ok, const nlohmann::json& v) {
        answer.ok = ok;
        answer.value = v;
    });
    router.route(std::move(call), origin);
    return answer;
}

// The application's own page in the window "main".
inline const CallOrigin kLocalMain{"main", "main", true, "qelvane://localhost/index.html"};

}  // namespace qel::testing_support

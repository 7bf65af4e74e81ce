/*
 * Answers the page's "open_url" and "open_path" commands. Each one reads its text argument,
 * refuses a "with" program, checks the target against the call's scopes and only then hands it to
 * the LinkOpenerPlatform functions. A helper that returns nothing or false has already rejected
 * the call, so the caller just returns and each call gets one reply. Paths take a longer way than
 * links, since they are resolved and checked twice before opening.
 */
#include "shell/services/link_opener/link_opener_service.h"

#include "platform/path_text.h"
#include "platform/user_folders.h"
#include "shell/services/link_opener/opener_scope.h"

namespace qel {
namespace {

namespace fs = std::filesystem;
using link_opener::OpenerEntry;

// The call's one text argument `key`, or nothing after the call was refused.
std::optional<std::string> text_argument(CommandCall& call, std::string_view key) {
    // Gives each refusal the same opening and returns nullopt, so that rejecting and leaving is
    // one statement.
    auto refuse = [&](const std::string& reason) {
        call.reply.reject("invalid args `" + std::string(key) + "` for command `" + call.name + "`: " + reason);
        return std::nullopt;
    };
    const nlohmann::json* args = call.args.json();
    if (!args) return refuse("the call carried bytes, not named arguments");
    if (!args->is_object() || !args->contains(key)) return refuse("missing required key " + std::string(key));
    const nlohmann::json& value = args->at(std::string(key));
    if (!value.is_string()) return refuse("expected a string, got " + std::string(value.type_name()));
    return value.get<std::string>();
}

// False (and the call refused) when the page names a program to open with.
bool no_chosen_program(CommandCall& call) {
    const nlohmann::json* args = call.args.json();
    if (!args || !args->is_object()) return true;
    auto with = args->find("with");
    // A null "with" counts as absent, so a page may send the key without choosing a program.
    if (with == args->end() || with->is_null()) return true;
    call.reply.reject("opening with a chosen program is not supported");
    return false;
}

// Quotes and escapes text that came from the page, so quotes or line breaks in it cannot blur the
// message: a"b is shown as "a\"b".
std::string as_json_text(const std::string& text) { return nlohmann::json(text).dump(); }

void answer_open(Reply& reply, const std::string& target, const std::expected<void, platform::OpenFailure>& opened) {
    if (opened) reply.resolve(nullptr);
    else reply.reject("could not open " + as_json_text(target) + ": " + opened.error().message);
}

class LinkOpenerService : public ShellService {
public:
    explicit LinkOpenerService(LinkOpenerPlatform platform) : platform_(std::move(platform)) {}

    std::string_view name_space() const override { return kLinkOpenerNamespace; }

    // False means the command is unknown here and no reply was given; true means the call was
    // answered, even if by a refusal.
    bool handle(ServiceCall& call) override {
        if (call.command == "open_url") open_url(call);
        else if (call.command == "open_path") open_path(call);
        else return false;
        return true;
    }

private:
    // Built anew from each call's scopes, so no permission carries over from one call to the next.
    link_opener::OpenerScope scope_of(const ServiceCall& call) const {
        return scope_entries<OpenerEntry>(call.scopes, kLinkOpenerNamespace, link_opener::opener_entry_from);
    }

    void open_url(ServiceCall& call) {
        auto url = text_argument(call.call, "url");
        // The order of the two tests matters: after a failed text_argument the second is skipped,
        // which would otherwise reject the same call again.
        if (!url || !no_chosen_program(call.call)) return;
        if (!link_opener::url_in_scope(scope_of(call), *url)) {
            call.call.reply.reject("not allowed to open the url " + as_json_text(*url));
            return;
        }
        answer_open(call.call.reply, *url, platform_.open_uri(*url));
    }

    // Resolves the path, checks it, makes it canonical and checks it again, then opens the
    // canonical form. The messages show the text the page sent, so a refusal does not reveal where
    // a link leads.
    void open_path(ServiceCall& call) {
        auto requested = text_argument(call.call, "path");
        if (!requested || !no_chosen_program(call.call)) return;
        const std::string refusal = "not allowed to open the path " + as_json_text(*requested);
        auto resolved = link_opener::resolve_requested_path(*requested);
        if (!resolved) {
            call.call.reply.reject(refusal + ": " + resolved.error());
            return;
        }
        // The Documents folder itself may be a link to elsewhere: compare
        // resolved with resolved.
        link_opener::BaseFolders bases;
        // If the Documents folder cannot be resolved, the base stays empty, and part_below finds
        // nothing below an empty base, so every path is refused.
        if (auto documents = link_opener::resolve_requested_path(platform::utf8_text(platform_.documents_folder())))
            bases.documents = *documents;
        const link_opener::OpenerScope scope = scope_of(call);
        if (!link_opener::path_in_scope(scope, *resolved, bases)) {
            call.call.reply.reject(refusal);
            return;
        }
        // Only what exists can be opened; resolving it once more, fully,
        // also catches a link that changed since the check.
        std::error_code error;
        // Unlike the first resolving step, canonical fails when any part is missing, so a path in
        // scope that does not exist ends here with the system's reason.
        const fs::path existing = fs::canonical(*resolved, error);
        if (error) {
            call.call.reply.reject("could not open " + as_json_text(*requested) + ": " + error.message());
            return;
        }
        if (!link_opener::path_in_scope(scope, existing, bases)) {
            call.call.reply.reject(refusal);
            return;
        }
        // The checked `existing` is opened and not the requested text, which would have its links
        // followed afresh.
        answer_open(call.call.reply, *requested, platform_.open_path(existing));
    }

    LinkOpenerPlatform platform_;
};

}  // namespace

LinkOpenerPlatform LinkOpenerPlatform::system() {
    // The values fill the struct by position, so they must keep the order of its members.
    return {platform::documents_folder, platform::open_uri, platform::open_path};
}

std::unique_ptr<ShellService> make_link_opener_service(LinkOpenerPlatform platform) {
    return std::make_unique<LinkOpenerService>(std::move(platform));
}

}  // namespace qel

/*
 * Turns the text of an update manifest into the one release it offers for a given platform. The
 * version is required and parsed first, the optional texts follow, and then the object holding the
 * download is chosen: the platform's entry or the manifest itself. A member that is read and has
 * the wrong type fails the whole parse with a message.
 */
#include "shell/services/updater/update_manifest.h"

#include <nlohmann/json.hpp>

namespace qel {
namespace {

using Json = nlohmann::json;

// A member that must be a text when present; null counts as absent.
std::expected<std::optional<std::string>, std::string> optional_text(const Json& object, const char* name) {
    // Three outcomes: an error for a wrong type, an empty optional for a missing or null member,
    // or the text. Callers test the outer result before the inner one.
    auto it = object.find(name);
    if (it == object.end() || it->is_null()) return std::optional<std::string>{};
    if (!it->is_string()) return std::unexpected(std::string("the update manifest's \"") + name + "\" is not a text");
    return std::optional<std::string>{it->get<std::string>()};
}

}  // namespace

// Chosen at compile time by the target processor, so a 32-bit x86 build on a 64-bit machine still
// asks for linux-i686. A processor without a key stops the build.
std::string_view this_platform_key() {
#if defined(__x86_64__)
    return "linux-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#elif defined(__i386__)
    return "linux-i686";
#elif defined(__arm__)
    return "linux-armv7";
#else
#error "no update platform key for this processor"
#endif
}

std::expected<UpdateRelease, std::string> parse_update_manifest(std::string_view json_text,
                                                               std::string_view platform_key) {
    // The false turns off exceptions, so broken JSON comes back as a discarded value to test.
    const Json manifest = Json::parse(json_text, nullptr, false);
    if (manifest.is_discarded()) return std::unexpected("the update manifest is not JSON");
    if (!manifest.is_object()) return std::unexpected("the update manifest is not a JSON object");

    UpdateRelease release;
    auto version = optional_text(manifest, "version");
    if (!version) return std::unexpected(version.error());
    if (!*version) return std::unexpected("the update manifest has no version");
    auto parsed = SemVer::parse(**version);
    if (!parsed) return std::unexpected("the update manifest's version \"" + **version + "\" is not a semantic version");
    release.version = std::move(*parsed);
    release.version_text = std::move(**version);

    auto notes = optional_text(manifest, "notes");
    if (!notes) return std::unexpected(notes.error());
    release.notes = std::move(*notes);
    auto date = optional_text(manifest, "pub_date");
    if (!date) return std::unexpected(date.error());
    release.pub_date = std::move(*date);

    // This platform's entry, else the top-level download.
    const Json* download = &manifest;
    if (auto platforms = manifest.find("platforms"); platforms != manifest.end() && !platforms->is_null()) {
        if (!platforms->is_object()) return std::unexpected("the update manifest's \"platforms\" is not an object");
        if (auto entry = platforms->find(platform_key); entry != platforms->end()) {
            if (!entry->is_object())
                return std::unexpected("the update manifest's entry for " + std::string(platform_key) +
                                       " is not an object");
            // The entry replaces the top level as a whole: one with a url but no signature is
            // refused below, even when the manifest has a top-level signature.
            download = &*entry;
        }
    }
    auto url = optional_text(*download, "url");
    if (!url) return std::unexpected(url.error());
    auto signature = optional_text(*download, "signature");
    if (!signature) return std::unexpected(signature.error());
    if (!*url || !*signature)
        return std::unexpected("the update manifest has no signed download for " + std::string(platform_key));
    release.url = std::move(**url);
    release.signature = std::move(**signature);
    return release;
}

}  // namespace qel

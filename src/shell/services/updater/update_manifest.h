#pragma once
// The update manifest that the update endpoint serves, as JSON:
//
//   {
//     "version": "0.21.0",                       SemVer of the offered program
//     "notes": "What changed",                   optional text
//     "pub_date": "2025-06-01T09:00:00Z",        optional text
//     "platforms": {                             optional, by platform key
//       "linux-x86_64": {"url": "https://...", "signature": "<base64 of the .minisig file>"}
//     },
//     "url": "https://...", "signature": "..."   optional, for every platform
//   }
//
// The download is the program file itself. The entry of this platform wins
// over the top-level url and signature.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "semver.h"

namespace qel {

struct UpdateRelease {
    SemVer version;
    std::string version_text;  // as the manifest writes it
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::string url;
    std::string signature;  // base64 of the minisign signature file, checked only at download
};

// The key of this build's platform in the manifest's "platforms", such as
// "linux-x86_64".
std::string_view this_platform_key();

std::expected<UpdateRelease, std::string> parse_update_manifest(std::string_view json_text,
                                                               std::string_view platform_key);

}  // namespace qel

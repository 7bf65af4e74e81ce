#pragma once
// The link opener: the page's "opener" namespace. It opens web links and
// files in the Documents folder with the desktop's default handlers, each
// only when the call's scopes cover the target.
//   open_url  {url, with?}   scope values {"url": <glob over the whole link>}
//   open_path {path, with?}  scope values {"path": "$DOCUMENT" | "$DOCUMENT/**"}
// Opening with a chosen program ("with") is refused: no scope names one.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/open_target.h"
#include "shell/shell_builder.h"

namespace qel {

// What the opener needs from the system; tests put fakes here.
struct LinkOpenerPlatform {
    std::function<std::filesystem::path()> documents_folder;
    std::function<std::expected<void, platform::OpenFailure>(const std::string& uri)> open_uri;
    std::function<std::expected<void, platform::OpenFailure>(const std::filesystem::path& path)> open_path;

    // The user's Documents folder and the desktop's default handlers.
    static LinkOpenerPlatform system();
};

inline constexpr std::string_view kLinkOpenerNamespace = "opener";

std::unique_ptr<ShellService> make_link_opener_service(LinkOpenerPlatform platform);

}  // namespace qel

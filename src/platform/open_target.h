#pragma once
// Handing a link or a file to the desktop: the user's default handler for
// the link's scheme or the file's type opens it. No shell is involved; the
// target reaches the handler as one argument, unchanged.

#include <expected>
#include <filesystem>
#include <string>

namespace qel::platform {

struct OpenFailure {
    int code = 0;  // the platform's own error number, for messages that show one
    std::string message;
};

// Opens `uri` (a web, mail or telephone link, or any URI the desktop knows)
// with the default handler of its scheme.
std::expected<void, OpenFailure> open_uri(const std::string& uri);

// Opens the file or folder at the absolute path `path` with the default
// handler of its type.
std::expected<void, OpenFailure> open_path(const std::filesystem::path& path);

}  // namespace qel::platform

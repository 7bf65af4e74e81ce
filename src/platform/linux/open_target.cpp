#include "platform/open_target.h"

#include <memory>

#include <gio/gio.h>

namespace qel::platform {
namespace {

struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
struct TextFree {
    void operator()(gchar* s) const { g_free(s); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using TextPtr = std::unique_ptr<gchar, TextFree>;

OpenFailure failure_from(ErrorPtr error, const char* fallback) {
    if (!error) return {-1, fallback};
    return {error->code, error->message ? error->message : fallback};
}

}  // namespace

std::expected<void, OpenFailure> open_uri(const std::string& uri) {
    // GIO finds the default application for the scheme (or, for a file, its
    // type) from the desktop's MIME associations and starts it with the URI
    // as one argument of its command line; nothing is parsed by a shell.
    GError* raw = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw)) return {};
    return std::unexpected(failure_from(ErrorPtr(raw), "no application could open the link"));
}

std::expected<void, OpenFailure> open_path(const std::filesystem::path& path) {
    GError* raw = nullptr;
    TextPtr uri(g_filename_to_uri(path.c_str(), nullptr, &raw));
    if (!uri) return std::unexpected(failure_from(ErrorPtr(raw), "the path cannot be written as a file URI"));
    return open_uri(uri.get());
}

}  // namespace qel::platform

/*
 * Serves the embedded front end to the web view under the app's own scheme. Registration gives
 * WebKit the asset table as user data; each later request looks up its entry there and is finished
 * with a stream of the bytes or with an error.
 */
#include <cstdio>

#include "shell/asset_request.h"
#include "shell/run_shell.h"
#include "shell/web_view_parts.h"

namespace qel {
namespace {

void serve(WebKitURISchemeRequest* request, gpointer data) {
    const auto& assets = *static_cast<const AssetTable*>(data);
    std::optional<ServedAsset> served;
    // The caller is C code, which an exception must not unwind through, so a failed lookup ends as
    // not found.
    try {
        served = serve_asset_request(assets, webkit_uri_scheme_request_get_uri(request));
    } catch (const std::exception&) {
        served.reset();
    }
    if (!served) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no such page");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // Moved to the heap because the stream may be read after this function returns; the free
    // function deletes the vector with the last reference to the `GBytes`.
    auto* bytes_owner = new std::vector<std::uint8_t>(std::move(served->bytes));
    GBytes* bytes = g_bytes_new_with_free_func(bytes_owner->data(), bytes_owner->size(),
                                               [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); },
                                               bytes_owner);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, g_bytes_get_size(bytes));
    webkit_uri_scheme_response_set_content_type(response, served->content_type.c_str());
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const AssetTable& assets) {
    const std::string scheme(kAppScheme);
    // The table is passed by address with no destroy callback, so it must outlive the scheme's
    // use. The const is cast away to fit `gpointer`, and `serve` puts it back.
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, const_cast<AssetTable*>(&assets), nullptr);
    // A secure, CORS-enabled scheme gives the page crypto.subtle and fetch().
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace qel

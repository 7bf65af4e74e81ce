/*
 * Drives a WebKit view by running GLib's default main context in short steps until a condition
 * holds. Script runs and page loads both wait this way, so their callbacks fire on the calling
 * thread, inside the wait. Script results cross from the page as JSON text and are parsed here.
 * The rest prepares what a shell needs before it opens: environment variables pointing at
 * per-process temporary folders, and a compressed page kept in a static map.
 */
#include "web_view_driver.h"

#include <brotli/encode.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

namespace qel::testing {

// The condition is tested before the clock, so one that already holds gives true even with a limit
// of zero.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        // FALSE keeps the iteration from blocking when no event is pending; otherwise the deadline
        // might not be looked at again. The sleep below stops the loop from spinning.
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

nlohmann::json run_in_page(WebKitWebView* view, const std::string& body, std::chrono::milliseconds limit) {
    struct Outcome {
        bool done = false;
        std::string json;
    } outcome;
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* out = static_cast<Outcome*>(data);
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (value) {
                char* text = jsc_value_to_json(value, 0);
                // A script that returns nothing yields undefined, which has no JSON text, so it
                // arrives as null.
                out->json = text ? text : "null";
                g_free(text);
                g_object_unref(value);
            } else {
                out->json = nlohmann::json({{"scriptError", error->message}}).dump();
                g_error_free(error);
            }
            out->done = true;
        },
        &outcome);
    if (!pump_until([&] { return outcome.done; }, limit))
        return nlohmann::json({{"scriptError", "no answer within " + std::to_string(limit.count()) + " ms"}});
    return nlohmann::json::parse(outcome.json);
}

// The text is pasted between parentheses, so it must be one expression, not statements: "1 + 1"
// gives {ok: true, value: 2}. A throw or rejection gives ok false with its message, or the thrown
// value if it has none. A syntax error stops the whole body from compiling, so it comes back as
// scriptError, without ok.
nlohmann::json await_in_page(WebKitWebView* view, const std::string& expression, std::chrono::milliseconds limit) {
    return run_in_page(view,
                       "try { return {ok: true, value: await (" + expression +
                           ")}; } catch (e) { return {ok: false, value: (e && e.message) || e}; }",
                       limit);
}

std::expected<OpenedShell, std::string> open_shell(ShellBuilder builder, AppContext context) {
    auto created = Shell::create(std::move(builder), std::move(context));
    if (!created) return std::unexpected(created.error());
    OpenedShell opened{created->release(), nullptr};
    opened.view = opened.shell->web_view("main");
    if (!opened.view) return std::unexpected("no window main");
    WebKitWebView* view = opened.view;
    // A guard against a page that never loads, not a timing check: the whole
    // clinic app under the sanitizers on a busy machine takes a minute.
    if (!pump_until([view] { return !webkit_web_view_is_loading(view); }, std::chrono::seconds(180)))
        return std::unexpected("the page did not load");
    return opened;
}

namespace {

// Only builds the path. The process id keeps concurrent runs apart: "shell" in process 4211 gives
// shell-4211 below the temporary folder.
std::filesystem::path private_root(const std::string& name) {
    return std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()));
}

// The folder names must match those PrivateHome's accessors return.
void use_xdg_folders_below(const std::filesystem::path& root) {
    for (auto [var, folder] : {std::pair{"XDG_DATA_HOME", "data"}, std::pair{"XDG_CACHE_HOME", "cache"},
                               std::pair{"XDG_CONFIG_HOME", "config"}}) {
        std::filesystem::create_directories(root / folder);
        setenv(var, (root / folder).c_str(), 1);
    }
}

}  // namespace

std::function<void()> use_private_xdg_folders(const std::string& name) {
    const auto root = private_root(name);
    use_xdg_folders_below(root);
    return [root] { std::filesystem::remove_all(root); };
}

PrivateHome::PrivateHome(const std::string& name, const std::string& documents_name) : root_(private_root(name)) {
    use_xdg_folders_below(root_);
    std::filesystem::create_directories(home());
    setenv("HOME", home().c_str(), 1);
    if (!documents_name.empty()) {
        std::filesystem::create_directories(home() / documents_name);
        // The config folder already exists by now, and $HOME is written literally for the reader
        // of the file to expand.
        std::ofstream(config_dir() / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/" << documents_name << "\"\n";
    }
}

PrivateHome::~PrivateHome() {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

std::vector<std::uint8_t> brotli_compressed(std::string_view text) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    // Goes in as the buffer's capacity and comes back as the compressed length, to which the
    // buffer is then cut.
    std::size_t size = out.size();
    BrotliEncoderCompress(5, 22, BROTLI_MODE_TEXT, text.size(), reinterpret_cast<const std::uint8_t*>(text.data()),
                          &size, out.data());
    out.resize(size);
    return out;
}

AssetTable single_page_assets(std::string_view html) {
    // The table refers to its entries and their bytes, so both are kept, one
    // set a page, for the rest of the process.
    struct StoredPage {
        std::vector<std::uint8_t> stored;
        AssetEntry entry;
    };
    static std::map<std::string, StoredPage, std::less<>> pages;
    auto found = pages.find(html);
    if (found == pages.end()) {
        found = pages.emplace(std::string(html), StoredPage{brotli_compressed(html), {}}).first;
        // Set once the page is in the map, whose nodes stay put when others are added, so earlier
        // tables stay valid.
        found->second.entry = {"/index.html", found->second.stored};
    }
    return AssetTable(std::span(&found->second.entry, 1), {});
}

}  // namespace qel::testing

#include "web_view_driver.h"

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <thread>

namespace qel::testing {

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

nlohmann::json run_in_page(WebKitWebView* view, const std::string& body) {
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
    if (!pump_until([&] { return outcome.done; }, std::chrono::seconds(60)))
        return nlohmann::json({{"scriptError", "no answer within 60 s"}});
    return nlohmann::json::parse(outcome.json);
}

nlohmann::json await_in_page(WebKitWebView* view, const std::string& expression) {
    return run_in_page(view, "try { return {ok: true, value: await (" + expression +
                                 ")}; } catch (e) { return {ok: false, value: (e && e.message) || e}; }");
}

std::expected<OpenedShell, std::string> open_shell(ShellBuilder builder, AppContext context) {
    auto created = Shell::create(std::move(builder), std::move(context));
    if (!created) return std::unexpected(created.error());
    OpenedShell opened{created->release(), nullptr};
    opened.view = opened.shell->web_view("main");
    if (!opened.view) return std::unexpected("no window main");
    WebKitWebView* view = opened.view;
    if (!pump_until([view] { return !webkit_web_view_is_loading(view); }, std::chrono::seconds(60)))
        return std::unexpected("the page did not load");
    return opened;
}

std::function<void()> use_private_xdg_folders(const std::string& name) {
    const auto root = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()));
    for (const char* var : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
        std::filesystem::create_directories(root / var);
        setenv(var, (root / var).c_str(), 1);
    }
    return [root] { std::filesystem::remove_all(root); };
}

}  // namespace qel::testing

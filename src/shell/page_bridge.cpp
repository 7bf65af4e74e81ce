/*
 * Receives the page's bridge messages and turns them into routed commands. on_message checks the
 * page address and the key, builds a CommandCall and passes it to the router with a Reply that may
 * be answered later and from another thread. The reply's WebKit objects live in a shared
 * PendingAnswer, and both sending and release are moved to the UI thread. attach_page_bridge
 * connects the handler, and add_global_scripts gives the page the key it must send back.
 */
#include <cstdio>

#include "shell/bridge_message.h"
#include "shell/run_shell.h"
#include "shell/ui_thread.h"
#include "shell/web_view_parts.h"

namespace qel {
namespace {

// Holds what an answer needs until it is sent; the GObjects are released on
// the UI thread whoever drops the last reference.
struct PendingAnswer {
    WebKitScriptMessageReply* reply;
    JSCContext* js;

    PendingAnswer(WebKitScriptMessageReply* r, JSCContext* c)
        : reply(webkit_script_message_reply_ref(r)), js(JSC_CONTEXT(g_object_ref(c))) {}
    PendingAnswer(const PendingAnswer&) = delete;
    PendingAnswer& operator=(const PendingAnswer&) = delete;
    ~PendingAnswer() {
        // Copies the two pointers rather than this, because the object is gone by the time a
        // posted release runs.
        auto release = [reply = reply, js = js] {
            webkit_script_message_reply_unref(reply);
            g_object_unref(js);
        };
        if (on_ui_thread()) release();
        else run_on_ui_thread(release);
    }

    // UI thread only; reply_to sees to that.
    void send(const std::string& envelope) {
        JSCValue* value = jsc_value_new_string(js, envelope.c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
    }
};

Reply reply_to(WebKitScriptMessageReply* reply, JSCContext* js) {
    // Shared, so that copies of the Reply use one pending answer, released when the last copy
    // goes.
    auto pending = std::make_shared<PendingAnswer>(reply, js);
    return Reply([pending](bool ok, const nlohmann::json& value) {
        std::string envelope = bridge_reply_envelope(ok, value);
        // The posted task holds its own reference, keeping the WebKit objects alive until the
        // envelope is sent even if the Reply is dropped meanwhile.
        if (on_ui_thread()) pending->send(envelope);
        else run_on_ui_thread([pending, envelope = std::move(envelope)] { pending->send(envelope); });
    });
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto* endpoint = static_cast<BridgeEndpoint*>(data);
    Reply answer = reply_to(reply, jsc_value_get_context(value));
    // An exception must not unwind into GLib's C frames, so it becomes a rejection.
    try {
        // Calls count only from the application's own page, with this run's
        // key, which only the top frame's injected script holds.
        const char* uri = webkit_web_view_get_uri(endpoint->view);
        // Checked before the text is parsed, so a message from another page never gets as far as
        // the key.
        if (!is_own_page(uri) || !jsc_value_is_string(value)) {
            answer.reject("command refused: the caller is not the application's page");
            return TRUE;
        }
        char* text = jsc_value_to_string(value);
        auto request = parse_bridge_request(text ? text : "");
        g_free(text);
        // Gives the same answer as the check above, so the caller cannot tell which one refused
        // it.
        if (!request || !bridge_keys_equal(request->key, endpoint->bridge_key)) {
            answer.reject("command refused: the caller is not the application's page");
            return TRUE;
        }
        CommandCall call;
        call.name = std::move(request->name);
        call.args = std::move(request->args);
        call.app = endpoint->app;
        call.window = endpoint->window;
        call.state = endpoint->state;
        call.resources = endpoint->resources;
        // A copy: the call is moved into the router below, and the catch block still needs an
        // answer to reject with.
        call.reply = answer;
        CallOrigin origin{endpoint->window_label, endpoint->window_label, true, uri};
        endpoint->router->route(std::move(call), origin);
    } catch (const std::exception& e) {
        answer.reject(std::string("command failed: ") + e.what());
    }
    // TRUE tells WebKit that the message is handled and that the reply may follow later.
    return TRUE;
}

}  // namespace

void attach_page_bridge(WebKitUserContentManager* manager, WebKitWebView* view, BridgeEndpoint* endpoint) {
    // Set before the signal is connected, since on_message reads it. The endpoint is passed as a
    // bare pointer and must outlive the connection.
    endpoint->view = view;
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, kBridgeHandlerName, nullptr);
    const std::string signal = std::string("script-message-with-reply-received::") + kBridgeHandlerName;
    g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_message), endpoint);
}

void add_global_scripts(WebKitUserContentManager* manager, const AppContext& context, const std::string& bridge_key) {
    for (std::size_t i = 0; i < context.global_scripts.size(); ++i) {
        std::string source(context.global_scripts[i]);
        // The first script must be a function expression: it is called at once with the key as a
        // quoted JSON string. The other scripts are injected as they are, without the key.
        if (i == 0) source = "(" + source + ")(" + nlohmann::json(bridge_key).dump() + ");";
        WebKitUserScript* script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(manager, script);
        // The manager holds its own reference to the script.
        webkit_user_script_unref(script);
    }
}

}  // namespace qel

// The window shows the application's own page and nothing else. A document
// from anywhere else would run with the shell's global scripts, the bridge
// key among them, so the main frame's document is only ever taken from the
// application's own origin: the check sits on the response, the one policy
// decision that tells the main frame from its subframes, before anything of
// the document is shown. New windows never open; the link opener's script
// sends the links meant for them to the desktop.

#include "shell/run_shell.h"
#include "shell/web_view_parts.h"

namespace qel {
namespace {

gboolean decide(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            webkit_policy_decision_ignore(decision);
            return TRUE;
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
            WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
            if (is_own_page(webkit_uri_request_get_uri(request))) return FALSE;
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        default:
            return FALSE;  // WebKit's own choice
    }
}

}  // namespace

bool is_own_page(const char* uri) {
    if (!uri) return false;
    const std::string_view u(uri);
    return u == kAppOrigin || (u.starts_with(kAppOrigin) && u.substr(kAppOrigin.size()).starts_with('/'));
}

void keep_main_frame_on_own_page(WebKitWebView* view) {
    g_signal_connect(view, "decide-policy", G_CALLBACK(decide), nullptr);
}

}  // namespace qel

// The shell's side of a page call: the bridge message, the command
// authority for the shell's own commands, and the hand-over to the
// application's dispatcher.

#include <gtest/gtest.h>

#include <sodium.h>

#include "commands/dispatcher.h"
#include "lan/lan_state.h"
#include "main/startup.h"
#include "platform/startup_thread.h"

#include <pthread.h>
#include "shell/bridge_message.h"
#include "shell/command_router.h"

namespace qel {
namespace {

// Checks a page call from both ends: the JSON text that parse_bridge_request turns into a call,
// the routing of that call by name and origin, and the envelope that carries the answer back. The
// RouterTest fixture assembles the real context, builder and router, and its route() turns the
// reply callback into an Answer that a test can compare. The remaining tests cover what start-up
// has to put in place first: the services, the shared LanState, the command handler and the thread
// on which the context is built.
struct Answer {
    // Stays empty until the reply is called, so a command that never answers differs from one that
    // answers false.
    std::optional<bool> ok;
    nlohmann::json value;
};

class RouterTest : public ::testing::Test {
protected:
    // Members are built in the order of declaration, and router takes the other two, so it has to
    // stay last.
    AppContext context = build_app_context(AssetTable({}, {}));
    ShellBuilder builder = assemble_shell();
    CommandRouter router{context, builder};

    Answer route(const std::string& name, const CallOrigin& origin) {
        Answer answer;
        CommandCall call;
        call.name = name;
        call.state = builder.state();
        // The callback writes to a local of route() through a reference, so this helper suits only
        // commands that reply before router.route returns.
        call.reply = Reply([&answer](bool ok, const nlohmann::json& v) {
            answer.ok = ok;
            answer.value = v;
        });
        router.route(std::move(call), origin);
        return answer;
    }
};

// The origin used by the allowed cases. The refused ones change the letter case of both names, or
// the flag and the address.
const CallOrigin kMain{"main", "main", true, "qelvane://localhost/index.html"};

TEST_F(RouterTest, ShellCommandsPassTheAuthority) {
    struct Case {
        const char* name;
        CallOrigin origin;
        std::optional<bool> ok;
        const char* value;  // JSON text, or a prefix of the error text
    };
    // A refusal by the authority names the command as "app:version", while an unknown one is
    // echoed whole. The fs case fails on its missing argument, which shows that the authority let
    // it through. From a foreign origin, lan_status is reported as not found, not as forbidden.
    const Case cases[] = {
        {"plugin:app|version", kMain, true, R"("0.20.0")"},
        {"plugin:app|name", kMain, true, R"("Quelvane")"},
        {"plugin:app|identifier", kMain, true, R"("com.qelnor.app")"},
        {"plugin:app|version", {"Main", "Main", true, ""}, false, "command app:version not allowed"},
        {"plugin:app|version", {"main", "main", false, "https://evil.example/"}, false, "command app:version not allowed"},
        {"plugin:window|set_title", kMain, false, "command window:set_title not allowed"},
        {"plugin:fs|read_text_file", kMain, false, "missing argument \"path\""},  // reaches the service
        {"plugin:nothing", kMain, false, "Command plugin:nothing not found"},
        {"unknown_command", kMain, false, "Command unknown_command not found"},
        {"lan_status", {"main", "main", false, "https://evil.example/"}, false, "Command lan_status not found"},
    };
    for (const Case& c : cases) {
        Answer a = route(c.name, c.origin);
        SCOPED_TRACE(c.name);
        // Must be an ASSERT: the next line dereferences a.ok, which is empty if no reply came.
        ASSERT_EQ(a.ok, c.ok);
        if (*a.ok) EXPECT_EQ(a.value, nlohmann::json::parse(c.value));
        else EXPECT_TRUE(a.value.get<std::string>().starts_with(c.value)) << a.value;
    }
}

TEST_F(RouterTest, StartupAssemblesServicesStateAndHandler) {
    std::vector<std::string_view> order;
    for (const auto& s : builder.services()) order.push_back(s->name_space());
    // The order is part of the expectation, not just the set of names.
    EXPECT_EQ(order, (std::vector<std::string_view>{"updater", "process", "fs", "opener"}));
    auto state = builder.state()->get<LanState>();
    ASSERT_NE(state, nullptr);
    EXPECT_FALSE(state->running.load());
    // assemble_shell has already stored a LanState, so manage refuses a second object of that type
    // and returns false.
    EXPECT_FALSE(builder.state()->manage(std::make_unique<LanState>())) << "one LanState only";
    EXPECT_EQ(builder.command_handler(), &dispatch_invoke);
}

TEST(StartupThreadTest, BuildsTheContextOnAThreadWithAnEightMebibyteStack) {
    std::size_t stack = 0;
    auto ran = platform::run_on_thread_with_stack(kStartupThreadStack, [&stack] {
        pthread_attr_t attr;
        // Asks for the attributes of the running thread, so the size is the one really granted,
        // not the one requested.
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
    });
    ASSERT_TRUE(ran);
    // At least 8388608 bytes; a larger stack also passes.
    EXPECT_GE(stack, 8u * 1024 * 1024);

    auto context = build_context_on_startup_thread(AssetTable({}, {}));
    ASSERT_TRUE(context);
    EXPECT_EQ(context->package.version.to_string(), "0.20.0");

    // A thread that cannot be made stops start-up with the fixed text and
    // the system's reason.
    auto failed = build_context_on_startup_thread(AssetTable({}, {}), std::size_t(1) << 62);
    // A stack of 2^62 bytes is more than the address space offers, so the thread cannot be
    // created.
    ASSERT_FALSE(failed);
    // The text says 8MiB even though this call asked for 2^62 bytes.
    EXPECT_TRUE(failed.error().report.starts_with("unable to create thread with 8MiB stack: ")) << failed.error().report;
    EXPECT_FALSE(failed.error().exit_at_once);
}

TEST(BridgeMessageTest, ParsesCallsAndRefusesMalformedOnes) {
    // sodium_init returns 0 at first, 1 if it was already initialised and -1 on failure, so both 0
    // and 1 are fine here.
    ASSERT_GE(sodium_init(), 0);
    auto call = parse_bridge_request(R"({"key":"k","cmd":"lan_start","args":{"port":1}})");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->key, "k");
    EXPECT_EQ(call->name, "lan_start");
    EXPECT_EQ(*call->args.json(), nlohmann::json::parse(R"({"port":1})"));

    // "AQID" is Base64 for the bytes 1, 2, 3. A "bytes" field yields binary arguments in place of
    // JSON ones.
    auto bytes = parse_bridge_request(R"({"key":"k","cmd":"open_url","bytes":"AQID"})");
    ASSERT_TRUE(bytes && bytes->args.is_bytes());
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(bytes->args.value), (std::vector<std::uint8_t>{1, 2, 3}));

    auto no_args = parse_bridge_request(R"({"key":"k","cmd":"x"})");
    ASSERT_TRUE(no_args);
    // Left-out arguments become an empty object, so a command can look up its fields without a
    // special case.
    EXPECT_EQ(*no_args->args.json(), nlohmann::json::object());

    // In turn: empty text, an array, JSON cut short, no key, a key that is not a string, and bytes
    // that are not Base64.
    for (const char* bad : {"", "[]", "{", R"({"cmd":"x"})", R"({"key":1,"cmd":"x"})", R"({"key":"k","cmd":"x","bytes":"*"})"})
        EXPECT_FALSE(parse_bridge_request(bad)) << bad;

    EXPECT_EQ(bridge_reply_envelope(true, 8742), R"({"ok":true,"value":8742})");
    // The JSON library sorts object keys, hence "error" before "ok" here and "ok" before "value"
    // above.
    EXPECT_EQ(bridge_reply_envelope(false, "state locked"), R"({"error":"state locked","ok":false})");
    // The byte FF never occurs in UTF-8. It has to become U+FFFD, since the JSON library by
    // default throws when it serialises such a string.
    EXPECT_EQ(bridge_reply_envelope(false, std::string("bad \xff byte")), "{\"error\":\"bad \xEF\xBF\xBD byte\",\"ok\":false}");

    const std::string key = new_bridge_key();
    EXPECT_EQ(key.size(), 64u);
    EXPECT_NE(key, new_bridge_key());
    EXPECT_TRUE(bridge_keys_equal(key, key));
    // One character short: keys of unequal length compare as different.
    EXPECT_FALSE(bridge_keys_equal(key, key.substr(1)));
    EXPECT_FALSE(bridge_keys_equal(key, std::string(64, '0')));
}

}  // namespace
}  // namespace qel

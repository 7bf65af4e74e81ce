// The command dispatcher: choosing a command by name and reading its
// arguments, with the exact error texts the page sees.

#include <gtest/gtest.h>

#include <optional>

#include "commands/command_args.h"
#include "commands/dispatcher.h"
#include "lan/lan_command_args.h"
#include "lan/lan_state.h"
#include "printing/printing_command_args.h"
#include "shell/command_router.h"

namespace qel {
namespace {

// The commands' own argument readers behind bodies that echo what they read,
// so a test sees exactly what a real body would get, and a changed argument
// shows here.
nlohmann::json text_or_null(const std::optional<std::string>& text) { return text ? nlohmann::json(*text) : nullptr; }

// When an argument is bad the reader has already answered the call with the error and gives
// nothing back, so the body just leaves. Resolving here as well would answer twice. The other echo
// bodies follow the same pattern.
void echo_lan_start(CommandCall& call) {
    auto args = read_lan_start_args(call);
    if (!args) return;
    // The phone token goes through text_or_null, so a token that was not given shows as null and
    // stays distinct from an empty one.
    call.reply.resolve({{"port", args->port}, {"token", args->token}, {"phoneToken", text_or_null(args->phone_token)}});
}
void echo_lan_respond(CommandCall& call) {
    auto args = read_lan_respond_args(call);
    if (!args) return;
    call.reply.resolve({{"id", args->id}, {"body", args->body}});
}
// Nothing is read from the page here: the one argument is the managed LanState, and a call without
// it is refused by read_lan_state_arg.
void echo_lan_status(CommandCall& call) {
    if (read_lan_state_arg(call)) call.reply.resolve("status");
}
void echo_lan_stop(CommandCall& call) {
    if (read_lan_state_arg(call)) call.reply.resolve("stopped");
}
void echo_print_silent(CommandCall& call) {
    auto args = printing::read_print_silent_args(call);
    if (!args) return;
    call.reply.resolve({{"printer", args->printer},
                        {"widthMm", args->width_mm},
                        {"heightMm", args->height_mm},
                        {"pdf", text_or_null(args->pdf)}});
}
void echo_open_cash_drawer(CommandCall& call) {
    auto printer = printing::read_cash_drawer_printer(call);
    if (printer) call.reply.resolve(*printer);
}
// `open_url` reads one text, and `list_printers` nothing.
void echo_open_url(CommandCall& call) {
    // This body reads its key itself, so the spelling "url" is fixed here and not in a shared
    // reader.
    CommandArgReader args(call);
    auto url = args.text("url");
    if (url) call.reply.resolve(*url);
}
// The call's arguments are not looked at, so an array or a bytes payload gets the same answer as
// an empty object.
void echo_list_printers(CommandCall& call) { call.reply.resolve("printers"); }

// Each entry is sync, so its body has run by the time dispatch_with returns. The call helper
// depends on this, because its reply handler writes into a local variable.
const CommandSpec kTestCommands[] = {
    {"open_url", CommandMode::sync, echo_open_url},
    {"lan_start", CommandMode::sync, echo_lan_start},
    {"lan_status", CommandMode::sync, echo_lan_status},
    {"lan_stop", CommandMode::sync, echo_lan_stop},
    {"lan_respond", CommandMode::sync, echo_lan_respond},
    {"print_silent", CommandMode::sync, echo_print_silent},
    {"list_printers", CommandMode::sync, echo_list_printers},
    {"open_cash_drawer", CommandMode::sync, echo_open_cash_drawer},
};

struct TestWindow : CallingWindow {
    std::string name = "main";
    const std::string& label() const override { return name; }
};

// handled and ok are separate facts. An unknown name gives handled false and ok empty; a refused
// argument gives handled true and ok false, with the error text in value.
struct Outcome {
    bool handled = false;
    std::optional<bool> ok;  // nothing: not answered
    nlohmann::json value;
};

// Runs one command through dispatch_with against a fresh state store, so no case sees what an
// earlier one left. Passing false for with_state leaves LanState out, which is how a test reaches
// the refusal for missing state.
Outcome call(std::string name, CommandArgs args, bool with_state = true) {
    Outcome out;
    auto store = std::make_shared<StateStore>();
    if (with_state) store->manage(std::make_unique<LanState>());
    CommandCall c;
    c.name = std::move(name);
    c.args = std::move(args);
    c.state = store;
    c.window = std::make_shared<TestWindow>();
    // The handler keeps a reference to out, so the answer has to come before this function
    // returns.
    c.reply = Reply([&out](bool ok, const nlohmann::json& v) {
        out.ok = ok;
        out.value = v;
    });
    out.handled = dispatch_with(kTestCommands, std::move(c));
    return out;
}

// parse throws on malformed text, so a typo in a test's JSON shows as an exception and not as a
// refused argument.
CommandArgs json_args(const char* text) { return CommandArgs{nlohmann::json::parse(text)}; }

// Names match exactly: a trailing space, another case or a missing letter makes a name unknown.
// Such a call must also stay unanswered, so whoever called dispatch_with can still reply to it.
TEST(DispatcherTest, UnknownNamesAreNotHandledAndNotAnswered) {
    // Length alone must not decide: "Open_url" and "lan_star" have 8 characters, as "open_url" and
    // "lan_stop" do.
    for (const std::string& name : std::vector<std::string>{"open_url ", "Open_url", "lan_star", "", std::string(19, 'a'), "lan_firewall_allo",
                             "abcdefghijklmn", "abcdefghijklmno", "lan_firewall_checkx", "OPEN_URL"}) {
        Outcome out = call(name, json_args("{}"));
        EXPECT_FALSE(out.handled) << name;
        EXPECT_FALSE(out.ok.has_value()) << name;
    }
    // The name goes into the text untouched, so its trailing space shows as two spaces before
    // "not".
    EXPECT_EQ(command_not_found_text("open_url "), "Command open_url  not found");
}

// Each row sends its JSON through the call helper and compares the answer with the row. To cover a
// new argument rule, add a row; the loop below needs no change.
TEST(DispatcherTest, ArgumentReadingTable) {
    struct Case {
        const char* name;
        const char* args;  // JSON text
        bool ok;
        // With nullptr only the form of the refusal is checked, not its full wording.
        const char* expected;  // JSON text of the value or error
    };
    // Ports are integers from 0 to 65535, so 65536 and -1 are refused, and so are 8742.0 and
    // 8.742e3, although both equal a valid port. Request ids use the full unsigned 64 bits:
    // 18446744073709551615 is taken, while one more no longer fits and is parsed as a
    // floating-point number, which is refused like 2.0. A payload that is not an object has no
    // keys, so the array [8742,"abcdefgh"] fails on a missing port.
    const Case cases[] = {
        // lan_start: port, token, optional phoneToken
        {"lan_start", R"({"port":8742,"token":"abcdefgh"})", true, R"({"port":8742,"token":"abcdefgh","phoneToken":null})"},
        {"lan_start", R"({"port":8742,"token":"abcdefgh","phoneToken":null})", true, R"({"port":8742,"token":"abcdefgh","phoneToken":null})"},
        {"lan_start", R"({"port":0,"token":"","phoneToken":"p"})", true, R"({"port":0,"token":"","phoneToken":"p"})"},
        {"lan_start", R"({"port":65535,"token":"t","phone_token":"ignored"})", true, R"({"port":65535,"token":"t","phoneToken":null})"},
        {"lan_start", R"({"port":8742})", false,
         R"("invalid args `token` for command `lan_start`: command lan_start missing required key token")"},
        {"lan_start", R"({"port":65536})", false, nullptr},
        {"lan_start", R"({"port":-1})", false, nullptr},
        {"lan_start", R"({"port":8742.0})", false, nullptr},
        {"lan_start", R"({"port":8.742e3})", false, nullptr},
        {"lan_start", R"({"port":"8742"})", false, nullptr},
        {"lan_start", R"({"port":null,"token":"x"})", false, nullptr},
        {"lan_start", R"({"port":8742,"token":null})", false, nullptr},
        {"lan_start", R"({"port":8742,"token":"abcdefgh","phoneToken":5})", false, nullptr},
        {"lan_start", R"([8742,"abcdefgh"])", false,
         R"("invalid args `port` for command `lan_start`: command lan_start missing required key port")"},
        // lan_respond: request id
        {"lan_respond", R"({"id":0,"body":"{}"})", true, R"({"id":0,"body":"{}"})"},
        {"lan_respond", R"({"id":18446744073709551615,"body":""})", true, R"({"id":18446744073709551615,"body":""})"},
        {"lan_respond", R"({"id":18446744073709551616,"body":""})", false, nullptr},
        {"lan_respond", R"({"id":-1,"body":""})", false, nullptr},
        {"lan_respond", R"({"id":1.5,"body":""})", false, nullptr},
        {"lan_respond", R"({"id":2.0,"body":""})", false, nullptr},
        {"lan_respond", R"({"id":1,"body":null})", false, nullptr},
        // print_silent: numbers take integers too
        {"print_silent", R"({"printer":"P","widthMm":80,"heightMm":297.5})", true,
         R"({"printer":"P","widthMm":80.0,"heightMm":297.5,"pdf":null})"},
        {"print_silent", R"({"printer":"P","widthMm":"80","heightMm":1})", false, nullptr},
        {"print_silent", R"({"printer":"P","widthMm":null,"heightMm":1})", false, nullptr},
        {"print_silent", R"({"printer":null,"widthMm":1,"heightMm":1})", false, nullptr},
        {"print_silent", R"({"printer":"P","widthMm":80,"heightMm":80,"pdf":"/tmp/a.pdf"})", true,
         R"({"printer":"P","widthMm":80.0,"heightMm":80.0,"pdf":"/tmp/a.pdf"})"},
        {"print_silent", R"({"printer":"P","widthMm":80,"heightMm":80,"pdf":1})", false, nullptr},
        {"print_silent", R"({"printer":"P","heightMm":80})", false,
         R"("invalid args `widthMm` for command `print_silent`: command print_silent missing required key widthMm")"},
        // open_cash_drawer: the printer
        {"open_cash_drawer", R"({"printer":"Drawer"})", true, R"("Drawer")"},
        {"open_cash_drawer", R"({"printer":5})", false, nullptr},
        {"open_cash_drawer", R"({})", false,
         R"("invalid args `printer` for command `open_cash_drawer`: command open_cash_drawer missing required key printer")"},
        // open_url
        {"open_url", R"({"url":null})", false, nullptr},
        {"open_url", R"("https://x")", false,
         R"("invalid args `url` for command `open_url`: command open_url missing required key url")"},
        // commands without keyed arguments ignore whatever comes
        {"list_printers", R"([1,2,3])", true, R"("printers")"},
        {"lan_status", R"(null)", true, R"("status")"},
        {"lan_stop", R"({"port":1})", true, R"("stopped")"},
    };
    for (const Case& c : cases) {
        Outcome out = call(c.name, json_args(c.args));
        SCOPED_TRACE(std::string(c.name) + " " + c.args);
        ASSERT_TRUE(out.handled);
        // This has to be an assertion that stops the test, because the next line reads the
        // optional, which must not be empty.
        ASSERT_TRUE(out.ok.has_value()) << "answered";
        EXPECT_EQ(*out.ok, c.ok) << out.value.dump();
        if (c.expected) {
            // The values are compared as parsed JSON, so key order and spacing do not count, and
            // 80 equals 80.0.
            EXPECT_EQ(out.value, nlohmann::json::parse(c.expected));
        } else {
            // Refused for the first bad key, whose name the text carries.
            ASSERT_TRUE(out.value.is_string());
            EXPECT_TRUE(out.value.get<std::string>().starts_with("invalid args `")) << out.value;
            EXPECT_NE(out.value.get<std::string>().find("for command `" + std::string(c.name) + "`: "), std::string::npos);
        }
    }
    // The refusal names the offending key, and no later key is read.
    EXPECT_EQ(call("lan_start", json_args(R"({"port":65536})")).value.get<std::string>().rfind("invalid args `port`", 0), 0u);
}

// Raw bytes hold no keys, so a command that wants one is refused with a text of its own, different
// from the one for a missing key. Commands that read no key answer as usual.
TEST(DispatcherTest, BytesPayload) {
    // The call helper takes its arguments by value, so this payload is copied each time and can be
    // used again.
    CommandArgs bytes{std::vector<std::uint8_t>{1, 2, 3}};
    Outcome url = call("open_url", bytes);
    EXPECT_EQ(url.value, "invalid args `url` for command `open_url`: command open_url expected a value for key url "
                         "but the IPC call used a bytes payload");
    EXPECT_EQ(call("lan_status", bytes).value, "status");
    EXPECT_EQ(call("list_printers", bytes).value, "printers");
}

// Missing state is refused the way a missing argument is, with an answer to the page. Only the
// parameter and command names are looked for, which leaves the rest of the wording free.
TEST(DispatcherTest, MissingStateNamesTheParameter) {
    Outcome out = call("lan_status", json_args("{}"), /*with_state=*/false);
    // An unanswered call fails here too, since an empty optional does not equal false.
    ASSERT_EQ(out.ok, false);
    const std::string text = out.value;
    EXPECT_NE(text.find("`state`"), std::string::npos);
    EXPECT_NE(text.find("lan_status"), std::string::npos);
}

// Checks the application's real table, not the echo one above. A command whose name is shorter or
// longer than the two constants allow fails here until they are adjusted.
TEST(DispatcherTest, ApplicationTableOnlyHoldsBuiltCommands) {
    for (const CommandSpec& spec : application_commands()) {
        EXPECT_GE(spec.name.size(), kShortestCommandName);
        EXPECT_LE(spec.name.size(), kLongestCommandName);
    }
}

}  // namespace
}  // namespace qel

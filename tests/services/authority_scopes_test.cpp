// The command authority as the shell enforces it on page calls: the denied
// table before the allowed one, the exact window label, the local page only,
// ungranted commands, the application's own commands, and the scopes each
// allowed call carries to its service.

#include <gtest/gtest.h>

#include "app_context.h"
#include "shell/command_router.h"
#include "tests/services/link_opener_test_support.h"

namespace qel {
namespace {

using testing_support::Answer;
using testing_support::kLocalMain;

// What a probe service saw of one call: the command and the scopes the
// authority selected for it.
struct SeenCall {
    std::string name_space;
    std::string command;
    // Keys of the authority's command_scopes table, in the order in which the scopes were applied.
    std::vector<std::uint64_t> command_scope_ids;
    std::optional<std::string> global_scope;  // the namespace whose global scope came along
};

// Stands in for a real service: it records what the router hands over and answers with a fixed
// value. It keeps references to the authority and to the list, so both must outlive the calls it
// handles.
class ProbeService : public ShellService {
public:
    ProbeService(std::string ns, const CommandAuthority& authority, std::vector<SeenCall>& seen)
        : ns_(std::move(ns)), authority_(authority), seen_(seen) {}
    std::string_view name_space() const override { return ns_; }
    bool handle(ServiceCall& call) override {
        SeenCall s{ns_, std::string(call.command), {}, {}};
        // An applied scope holds a pointer to its set, not its id. The id is recovered by
        // comparing addresses with the authority's own table, so the probe must be given the same
        // authority the router uses; an equal copy of a set would yield no id.
        for (const auto& applied : call.scopes.command)
            for (const auto& [id, set] : authority_.command_scopes)
                if (&set == applied.set) s.command_scope_ids.push_back(id);
        // The namespace is found by address in the same way; without a global scope the field
        // stays nullopt.
        if (call.scopes.global)
            for (const auto& [ns, set] : authority_.global_scopes)
                if (&set == call.scopes.global->set) s.global_scope = ns;
        seen_.push_back(std::move(s));
        call.call.reply.resolve("probe");
        return true;
    }

private:
    std::string ns_;
    const CommandAuthority& authority_;
    std::vector<SeenCall>& seen_;
};

// The command handler is a free function with no fixture to write to, so its record is static. It
// outlives a single test, which is why SetUp clears it.
std::vector<std::string>& own_calls() {
    static std::vector<std::string> calls;
    return calls;
}

// Claims one command only. For other names it returns false without recording or touching the
// reply.
bool own_command_handler(CommandCall&& call) {
    if (call.name != "lan_status") return false;
    own_calls().push_back(call.name);
    call.reply.resolve("own");
    return true;
}

class AuthorityScopesTest : public ::testing::Test {
protected:
    void SetUp() override {
        own_calls().clear();
        // The router member already exists when these probes are registered, so the tests depend
        // on it seeing services added to the builder later.
        for (const char* ns : {"fs", "opener", "process", "updater"})
            builder.register_service(std::make_unique<ProbeService>(ns, context.authority, seen));
        builder.set_command_handler(&own_command_handler);
    }

    Answer call(const std::string& name, const CallOrigin& origin) { return call_on(router, name, origin); }
    // Takes the router as a parameter so that a test with its own authority can use the same path.
    // The arguments are an empty object, as the probes don't read them.
    static Answer call_on(CommandRouter& on, const std::string& name, const CallOrigin& origin) {
        return testing_support::route(on, name, nlohmann::json::object(), origin);
    }

    // Order matters here: members are built as declared, and the router needs the context and the
    // builder to exist.
    AppContext context = build_app_context(AssetTable({}, {}));
    ShellBuilder builder;
    CommandRouter router{context, builder};
    std::vector<SeenCall> seen;
};

// Has the same label as the main window, so a refusal of this caller is due to the page's origin
// and not to the label.
const CallOrigin kRemoteMain{"main", "main", false, "https://elsewhere.example/qel/"};

TEST_F(AuthorityScopesTest, EveryShellCommandIsCheckedAgainstWindowOriginAndGrants) {
    // refused means an error reply and no probe call, reached means exactly one probe call, and
    // answered_by_core means a reply for a namespace that has no probe registered.
    enum class Expect { refused, reached, answered_by_core };
    struct Case {
        const char* why;
        std::string name;
        CallOrigin origin;
        Expect expect;
        // Left at the defaults, these two assert that a reached call carries no scope at all, as
        // for process exit.
        std::vector<std::uint64_t> scope_ids = {};
        std::optional<std::string> global_scope = {};
    };
    // The first rows keep one command and vary the caller, so the label or the origin alone
    // decides. The ungranted fs and opener rows name namespaces that do have a probe, so their
    // refusal cannot come from a missing service.
    const Case cases[] = {
        {"granted core query from main", "plugin:app|version", kLocalMain, Expect::answered_by_core},
        {"label differs in case", "plugin:app|version", {"Main", "Main", true, ""}, Expect::refused},
        {"label with a trailing blank", "plugin:app|version", {"main ", "main ", true, ""}, Expect::refused},
        {"label with an added character", "plugin:app|version", {"mainx", "mainx", true, ""}, Expect::refused},
        {"empty label", "plugin:app|version", {"", "", true, ""}, Expect::refused},
        {"remote page in main", "plugin:app|version", kRemoteMain, Expect::refused},
        {"offered, not granted: window title", "plugin:window|set_title", kLocalMain, Expect::refused},
        {"offered, not granted: file size", "plugin:fs|size", kLocalMain, Expect::refused},
        {"offered, not granted: reveal in folder", "plugin:opener|reveal_item_in_dir", kLocalMain, Expect::refused},
        {"unknown namespace", "plugin:nothing|at_all", kLocalMain, Expect::refused},
        {"url opening carries scope 1", "plugin:opener|open_url", kLocalMain, Expect::reached, {1}},
        {"path opening carries scope 2", "plugin:opener|open_path", kLocalMain, Expect::reached, {2}},
        {"url opening from a remote page", "plugin:opener|open_url", kRemoteMain, Expect::refused},
        {"path opening from another window", "plugin:opener|open_path", {"Main", "Main", true, ""}, Expect::refused},
        {"file access gets its global scope", "plugin:fs|read_text_file", kLocalMain, Expect::reached, {}, "fs"},
        {"file access from a remote page", "plugin:fs|read_text_file", kRemoteMain, Expect::refused},
        {"process exit, no scope", "plugin:process|exit", kLocalMain, Expect::reached},
        {"updater check, no scope", "plugin:updater|check", kLocalMain, Expect::reached},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // Emptied for each row, since the checks below count the calls of this row alone.
        seen.clear();
        Answer a = call(c.name, c.origin);
        // Fatal on purpose: the switch dereferences the optional.
        ASSERT_TRUE(a.ok.has_value()) << "every call is answered";
        switch (c.expect) {
            case Expect::refused:
                EXPECT_FALSE(*a.ok);
                EXPECT_TRUE(a.error_text().starts_with("command ")) << a.value;
                EXPECT_NE(a.error_text().find(" not allowed"), std::string::npos) << a.value;
                EXPECT_TRUE(seen.empty()) << "a refused command never reaches its service";
                break;
            case Expect::reached: {
                EXPECT_TRUE(*a.ok) << a.value;
                // Also fatal, because the next lines index the first entry.
                ASSERT_EQ(seen.size(), 1u);
                // Rebuilds the full name from its parts: "opener" and "open_url" must give
                // "plugin:opener|open_url", which shows that the router split the name correctly.
                EXPECT_EQ(c.name, "plugin:" + seen[0].name_space + "|" + seen[0].command);
                EXPECT_EQ(seen[0].command_scope_ids, c.scope_ids);
                EXPECT_EQ(seen[0].global_scope, c.global_scope);
                break;
            }
            case Expect::answered_by_core:
                EXPECT_TRUE(*a.ok) << a.value;
                // Compared literally, so this value has to follow the version the core reports.
                EXPECT_EQ(a.value, "0.20.0");
                break;
        }
    }
}

TEST_F(AuthorityScopesTest, OwnCommandsPassFromTheLocalPageOnly) {
    Answer local = call("lan_status", kLocalMain);
    EXPECT_EQ(local.ok, true);
    EXPECT_EQ(local.value, "own");
    // Not subject to the window grants: the application's commands answer
    // whichever window shows the application's own page.
    EXPECT_EQ(call("lan_status", {"Main", "Main", true, ""}).ok, true);
    // One call from each of the two windows above; the count must still be 2 after the remote
    // attempt.
    EXPECT_EQ(own_calls().size(), 2u);

    Answer remote = call("lan_status", kRemoteMain);
    EXPECT_EQ(remote.ok, false);
    // The remote caller is told that the command was not found, unlike the "not allowed" text that
    // refused plugin commands give.
    EXPECT_EQ(remote.error_text(), "Command lan_status not found");
    EXPECT_EQ(own_calls().size(), 2u) << "a remote page never reaches the application's handler";
}

TEST_F(AuthorityScopesTest, DeniedEntryWinsOverAGrant) {
    // The built table denies nothing; a test table shows the order.
    AppContext denying = build_app_context(AssetTable({}, {}));
    // Makes sure that the refusals below can only stem from the entries added here.
    ASSERT_TRUE(denying.authority.denied.empty());
    auto main_local = [] {
        CommandGrant g;
        g.windows.push_back(*GlobPattern::compile("main"));
        return g;
    };
    // Matches a window other than the caller's, to show that a denied entry for the same command
    // can exist without taking effect.
    CommandGrant elsewhere;
    elsewhere.windows.push_back(*GlobPattern::compile("other"));
    denying.authority.denied[command_key("app", "name")].push_back(main_local());
    denying.authority.denied[command_key("opener", "open_url")].push_back(main_local());
    denying.authority.denied[command_key("app", "identifier")].push_back(elsewhere);

    ShellBuilder denying_builder;
    std::vector<SeenCall> denying_seen;
    // The probe gets this context's authority and its own list, keeping its record apart from the
    // fixture's.
    denying_builder.register_service(std::make_unique<ProbeService>("opener", denying.authority, denying_seen));
    CommandRouter denying_router{denying, denying_builder};

    Answer name = call_on(denying_router, "plugin:app|name", kLocalMain);
    EXPECT_EQ(name.ok, false);
    // The message names the command by namespace and name, "app:name", not by the
    // "plugin:app|name" form of the call.
    EXPECT_TRUE(name.error_text().starts_with("command app:name not allowed")) << name.value;
    Answer open = call_on(denying_router, "plugin:opener|open_url", kLocalMain);
    EXPECT_EQ(open.ok, false);
    EXPECT_TRUE(denying_seen.empty());
    // A denied entry applies only where it matches the caller.
    EXPECT_EQ(call_on(denying_router, "plugin:app|identifier", kLocalMain).ok, true);
    EXPECT_EQ(call_on(denying_router, "plugin:app|version", kLocalMain).ok, true);
    // The same commands pass the table as built.
    EXPECT_EQ(call("plugin:app|name", kLocalMain).ok, true);
    // The fixture's context is separate and has no denied entries. Success here proves that both
    // commands are granted, so the refusals above came from the denied table and not from a
    // missing grant.
    EXPECT_EQ(call("plugin:opener|open_url", kLocalMain).ok, true);
}

}  // namespace
}  // namespace qel

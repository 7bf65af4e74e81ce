// The four LAN commands as the page calls them: through the dispatcher's own
// table, with the shared state from the store.

#include <gtest/gtest.h>

#include "commands/dispatcher.h"
#include "lan_test_support.h"

namespace qel::lan::test {
namespace {

struct Answer {
    // Stays empty if no reply arrives, so a silent command fails a comparison with true and with
    // false alike.
    std::optional<bool> ok;
    nlohmann::json value;
};

class LanCommandsTest : public ::testing::Test {
protected:
    // Stops a server that a test left running, also after a failed assertion. The result is
    // dropped because a stop may rightly fail, as it does once the port's lock is broken.
    void TearDown() override { (void)call("lan_stop", "{}"); }

    // The reply writes into a local through a reference, so this suits only commands that reply
    // before dispatch_with() returns. Malformed JSON in `args` throws from parse().
    Answer call(const std::string& name, const char* args) {
        Answer answer;
        CommandCall c;
        c.name = name;
        c.args = CommandArgs{nlohmann::json::parse(args)};
        c.app = app;
        c.state = store;
        c.reply = Reply([&answer](bool ok, const nlohmann::json& v) {
            answer.ok = ok;
            answer.value = v;
        });
        EXPECT_TRUE(dispatch_with(application_commands(), std::move(c))) << name;
        return answer;
    }
    // The same object the commands get from the store, so a test can inspect or break what they
    // work on.
    LanState& state() { return *store->get<LanState>(); }

    std::shared_ptr<StateStore> store = [] {
        auto s = std::make_shared<StateStore>();
        s->manage(std::make_unique<LanState>());
        return s;
    }();
    std::shared_ptr<RecordingApp> app = std::make_shared<RecordingApp>();
};

TEST_F(LanCommandsTest, StatusBeforeAnyStart) {
    const Answer status = call("lan_status", "{}");
    ASSERT_EQ(status.ok, true);
    const std::string text = status.value.dump();
    // The dump lists its keys in sorted order, so the text before and after nowMs can be compared
    // exactly while its changing value is left out.
    EXPECT_EQ(text.rfind(R"({"lastRemoteMs":0,"lastRemotePeer":"","nowMs":)", 0), 0u) << text;
    EXPECT_TRUE(text.ends_with(R"(,"port":0,"remoteHits":0,"running":false})")) << text;
    // This many milliseconds since 1970 falls in September 2020; a count in seconds or since boot
    // would be far smaller.
    EXPECT_GT(status.value["nowMs"].get<std::uint64_t>(), 1'600'000'000'000u);
    EXPECT_EQ(call("lan_stop", "{}").value, nullptr) << "a stop while stopped";
}

TEST_F(LanCommandsTest, StartStatusRespondStop) {
    // Port 0 lets the system pick a free port, so the test must use the returned number.
    const Answer started = call("lan_start", R"({"port":0,"token":"","phoneToken":"phone-secret-02"})");
    ASSERT_EQ(started.ok, true) << started.value;
    const auto port = started.value.get<std::uint16_t>();
    EXPECT_NE(port, 0);
    // Neither the new port nor the one-letter token matters now: the call returns the port already
    // in use.
    EXPECT_EQ(call("lan_start", R"({"port":1,"token":"x"})").value, port) << "while running";
    Answer status = call("lan_status", "{}");
    EXPECT_EQ(status.value["running"], true);
    EXPECT_EQ(status.value["port"], port);

    // Plays the page's part: it hands the event's id back through lan_respond, which releases the
    // request that round_trip() is waiting on.
    app->on_event = [&](const nlohmann::json& e) {
        const std::string args = nlohmann::json{{"id", e["id"]}, {"body", "answer"}}.dump();
        const Answer responded = call("lan_respond", args.c_str());
        EXPECT_EQ(responded.ok, true);
        EXPECT_EQ(responded.value, nullptr);
    };
    EXPECT_EQ(round_trip(port, "POST /rpc?t=phone-secret-02 HTTP/1.1\r\n\r\n"), expected_reply("200 OK", kJson, "answer"));

    EXPECT_EQ(call("lan_stop", "{}").value, nullptr);
    status = call("lan_status", "{}");
    EXPECT_EQ(status.value["running"], false);
    EXPECT_EQ(status.value["port"], port) << "kept after the stop";
}

TEST_F(LanCommandsTest, FailureTexts) {
    // Eight spaces are as long as "abcdefgh", which is accepted further down, so the raw length
    // alone does not decide.
    EXPECT_EQ(call("lan_start", R"({"port":0,"token":"        "})").value, "รหัสจับคู่สั้นเกินไป");
    EXPECT_EQ(call("lan_start", R"({"port":0,"token":"short","phoneToken":null})").value, "รหัสจับคู่สั้นเกินไป");
    EXPECT_EQ(call("lan_respond", R"({"id":-1,"body":"x"})").ok, false);
    EXPECT_EQ(call("lan_respond", R"({"id":1.5,"body":"x"})").ok, false);
    // No server has run in this test, so nothing waits for id 0, and yet no error text comes back.
    EXPECT_EQ(call("lan_respond", R"({"id":0,"body":"x"})").value, nullptr);

    TestServer holder;  // another listener on the port
    const Answer in_use = call("lan_start", (R"({"port":)" + std::to_string(holder.port) + R"(,"token":"abcdefgh"})").c_str());
    EXPECT_EQ(in_use.ok, false);
    // The text and number 98 are Linux's for EADDRINUSE, so this expectation holds on that system
    // only.
    EXPECT_EQ(in_use.value, "เปิดพอร์ต " + std::to_string(holder.port) + " ไม่ได้: Address already in use (os error 98)");
    EXPECT_EQ(call("lan_status", "{}").value["running"], false);
}

TEST_F(LanCommandsTest, BrokenLocksGiveStateLocked) {
    // Throwing while `held` is alive makes the unwinding release the lock, and that is what marks
    // it broken. The exception is swallowed here, since only its effect on the lock is wanted.
    auto break_lock = [](auto& guarded) {
        try {
            auto held = guarded.lock();
            throw std::runtime_error("holder failed");
        } catch (const std::runtime_error&) {
        }
    };
    break_lock(*state().lastRemotePeer);
    EXPECT_EQ(call("lan_status", "{}").value["lastRemotePeer"], "") << "no failure for the peer's lock";
    ASSERT_EQ(call("lan_start", R"({"port":0,"token":"abcdefgh"})").ok, true);
    // Broken only after the start, because lan_start needs this lock too, and the stop below must
    // have a live listener to shut down.
    break_lock(state().port);
    EXPECT_EQ(call("lan_status", "{}").value, "state locked");
    EXPECT_EQ(call("lan_start", R"({"port":0,"token":"abcdefgh"})").value, "state locked");
    EXPECT_NE(state().listener, nullptr);
    // The stop reports the broken lock but still does its work, as the next three checks show.
    EXPECT_EQ(call("lan_stop", "{}").value, "state locked");
    EXPECT_FALSE(state().running.load());
    EXPECT_FALSE(state().accepting->load());
    EXPECT_EQ(state().listener, nullptr) << "the listener was shut down all the same";
    // The lock stays broken after the stop, and the refused start must not leave `running` set.
    EXPECT_EQ(call("lan_start", R"({"port":0,"token":"abcdefgh"})").value, "state locked");
    EXPECT_FALSE(state().running.load());
}

}  // namespace
}  // namespace qel::lan::test

// The two firewall commands as the page calls them: through the dispatcher's
// own table and the shared task runtime, with fakes for the firewall's work
// kept in the state store beside the LAN server's record.

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "commands/dispatcher.h"
#include "lan/firewall_commands.h"
#include "lan_test_support.h"

namespace qel::lan::test {
namespace {

struct Answer {
    bool ok = false;
    nlohmann::json value;
};

// What the fakes were given, from the blocking pool's threads.
struct WorkLog {
    std::mutex mutex;
    std::vector<std::uint16_t> allow_ports, check_ports;
    std::uint64_t thrower_task = 0;

    void add(std::vector<std::uint16_t>& to, std::uint16_t port) {
        std::lock_guard<std::mutex> hold(mutex);
        to.push_back(port);
    }
    std::vector<std::uint16_t> allows() {
        std::lock_guard<std::mutex> hold(mutex);
        return allow_ports;
    }
    std::vector<std::uint16_t> checks() {
        std::lock_guard<std::mutex> hold(mutex);
        return check_ports;
    }
};

const std::string kCheckText = "FW=Domain=True,Private=True,Public=False\r\nCAT=Private\r\nPROG=\r\nPORT=Allow|Any\r\n";

class FirewallCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto state = std::make_unique<LanState>();
        lan_state = state.get();
        store->manage(std::move(state));
        auto work = std::make_unique<FirewallWork>();
        firewall = work.get();
        // By default both succeed and record the port they were given.
        firewall->allow = [log = log](std::uint16_t port) -> std::expected<std::uint16_t, std::string> {
            log->add(log->allow_ports, port);
            return port;
        };
        firewall->check = [log = log](std::uint16_t port) -> std::expected<std::string, std::string> {
            log->add(log->check_ports, port);
            return kCheckText;
        };
        store->manage(std::move(work));
    }
    void TearDown() override { (void)call("lan_stop"); }

    std::future<Answer> call_async(const std::string& name, CommandArgs args = CommandArgs{}) {
        auto answered = std::make_shared<std::promise<Answer>>();
        std::future<Answer> answer = answered->get_future();
        CommandCall c;
        c.name = name;
        c.args = std::move(args);
        c.app = app;
        c.state = store;
        c.reply = Reply([answered](bool ok, const nlohmann::json& v) { answered->set_value(Answer{ok, v}); });
        EXPECT_TRUE(dispatch_with(application_commands(), std::move(c))) << name;
        return answer;
    }
    Answer call(const std::string& name, CommandArgs args = CommandArgs{}) {
        std::future<Answer> answer = call_async(name, std::move(args));
        // Only a guard against a call that is never answered.
        if (answer.wait_for(30s) != std::future_status::ready) {
            ADD_FAILURE() << name << " was not answered";
            return Answer{false, "unanswered"};
        }
        return answer.get();
    }
    std::uint16_t start_server() {
        const Answer started = call("lan_start", CommandArgs{nlohmann::json{{"port", 0}, {"token", "abcdefgh"}}});
        EXPECT_TRUE(started.ok) << started.value;
        return started.value.get<std::uint16_t>();
    }

    std::shared_ptr<StateStore> store = std::make_shared<StateStore>();
    LanState* lan_state = nullptr;
    FirewallWork* firewall = nullptr;  // kept in the store; change before calling
    std::shared_ptr<WorkLog> log = std::make_shared<WorkLog>();
    std::shared_ptr<RecordingApp> app = std::make_shared<RecordingApp>();
};

TEST_F(FirewallCommandsTest, AllowRefusesWhileTheServerIsNotRunning) {
    Answer refused = call("lan_firewall_allow");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "ยังไม่ได้เปิดเครื่องแม่") << "before the first start";

    start_server();
    ASSERT_EQ(call("lan_stop").ok, true);
    refused = call("lan_firewall_allow");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "ยังไม่ได้เปิดเครื่องแม่") << "after a stop";
    EXPECT_TRUE(log->allows().empty()) << "no elevation was asked for";
}

TEST_F(FirewallCommandsTest, AllowWhileRunningAnswersThePortAsANumberWhateverThePageSends) {
    const std::uint16_t port = start_server();
    const CommandArgs sent[] = {
        CommandArgs{},
        CommandArgs{nlohmann::json{{"port", 1}, {"state", "x"}}},
        CommandArgs{nlohmann::json::array({1, 2})},
        CommandArgs{std::vector<std::uint8_t>{1, 2, 3}},
    };
    for (const CommandArgs& args : sent) {
        const Answer opened = call("lan_firewall_allow", args);
        EXPECT_TRUE(opened.ok) << opened.value;
        EXPECT_TRUE(opened.value.is_number_unsigned()) << opened.value;
        EXPECT_EQ(opened.value, port);
    }
    EXPECT_EQ(log->allows(), std::vector<std::uint16_t>(std::size(sent), port));
}

TEST_F(FirewallCommandsTest, CheckRunsWithTheLastPortWhetherOrNotTheServerRuns) {
    Answer checked = call("lan_firewall_check", CommandArgs{nlohmann::json{{"port", 9}}});
    EXPECT_TRUE(checked.ok);
    EXPECT_EQ(checked.value, kCheckText) << "the text unchanged, as a JSON string";

    const std::uint16_t port = start_server();
    EXPECT_EQ(call("lan_firewall_check").value, kCheckText);
    ASSERT_EQ(call("lan_stop").ok, true);
    EXPECT_EQ(call("lan_firewall_check").value, kCheckText);
    EXPECT_EQ(log->checks(), (std::vector<std::uint16_t>{0, port, port}));
}

TEST_F(FirewallCommandsTest, BrokenPortLockGivesStateLockedAndNoWork) {
    start_server();
    try {
        auto held = lan_state->port.lock();
        throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
    for (int round = 0; round < 2; ++round) {  // and it stays so
        for (const char* name : {"lan_firewall_allow", "lan_firewall_check"}) {
            const Answer locked = call(name);
            EXPECT_FALSE(locked.ok) << name;
            EXPECT_EQ(locked.value, "state locked") << name;
        }
    }
    EXPECT_TRUE(log->allows().empty());
    EXPECT_TRUE(log->checks().empty());
    EXPECT_EQ(call("lan_stop").value, "state locked") << "the stop still shuts the listener";
}

TEST_F(FirewallCommandsTest, WorkFailureTextsReachThePageUnchanged) {
    start_server();
    const std::string allow_texts[] = {
        "ต้องกด \"ใช่\" ในหน้าต่างที่วินโดวส์ถาม",
        "เปิดช่องไฟร์วอลล์ไม่สำเร็จ (The system cannot find the file specified.)",
        "netsh ตอบรหัส 2147483649",
    };
    for (const std::string& text : allow_texts) {
        firewall->allow = [text](std::uint16_t) -> std::expected<std::uint16_t, std::string> {
            return std::unexpected(text);
        };
        const Answer failed = call("lan_firewall_allow");
        EXPECT_FALSE(failed.ok);
        EXPECT_EQ(failed.value, text);
    }
    const std::string check_texts[] = {"ตรวจไฟร์วอลล์ไม่สำเร็จ: ", "เรียก PowerShell ไม่ได้: program not found"};
    for (const std::string& text : check_texts) {
        firewall->check = [text](std::uint16_t) -> std::expected<std::string, std::string> {
            return std::unexpected(text);
        };
        const Answer failed = call("lan_firewall_check");
        EXPECT_FALSE(failed.ok);
        EXPECT_EQ(failed.value, text);
    }
}

TEST_F(FirewallCommandsTest, ThrowingWorkGivesTheFaultTextOfItsOwnTask) {
    start_server();
    firewall->allow = [log = log](std::uint16_t) -> std::expected<std::uint16_t, std::string> {
        log->thrower_task = TaskRuntime::current_task();
        throw std::runtime_error("pipe \"stdout\" broke");
    };
    Answer failed = call("lan_firewall_allow");
    EXPECT_FALSE(failed.ok);
    ASSERT_GT(log->thrower_task, 0u);
    EXPECT_EQ(failed.value, "task " + std::to_string(log->thrower_task) + R"( panicked with message "pipe \"stdout\" broke")");

    firewall->check = [log = log](std::uint16_t) -> std::expected<std::string, std::string> {
        log->thrower_task = TaskRuntime::current_task();
        throw 7;
    };
    const std::uint64_t earlier = log->thrower_task;
    failed = call("lan_firewall_check");
    EXPECT_FALSE(failed.ok);
    EXPECT_GT(log->thrower_task, earlier);
    EXPECT_EQ(failed.value, "task " + std::to_string(log->thrower_task) + " panicked");

    // The runtime goes on serving later calls.
    firewall->check = [](std::uint16_t) -> std::expected<std::string, std::string> { return kCheckText; };
    EXPECT_EQ(call("lan_firewall_check").value, kCheckText);
}

TEST_F(FirewallCommandsTest, OverlappingCallsEachGetTheirOwnAnswer) {
    // The first check waits until the second has been answered, so the two
    // are in flight together and end in the reverse order.
    auto first_started = std::make_shared<std::promise<void>>();
    auto release_first = std::make_shared<std::promise<void>>();
    auto calls = std::make_shared<std::atomic<int>>(0);
    firewall->check = [=](std::uint16_t) -> std::expected<std::string, std::string> {
        const int n = ++*calls;
        if (n == 1) {
            first_started->set_value();
            release_first->get_future().wait();
        }
        return "FW=call " + std::to_string(n);
    };
    std::future<Answer> first = call_async("lan_firewall_check");
    first_started->get_future().wait();
    const Answer second = call("lan_firewall_check");
    EXPECT_EQ(second.value, "FW=call 2");
    EXPECT_NE(first.wait_for(0s), std::future_status::ready) << "the first is still waiting";
    release_first->set_value();
    ASSERT_EQ(first.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(first.get().value, "FW=call 1");
}

}  // namespace
}  // namespace qel::lan::test

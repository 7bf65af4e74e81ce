// The command lan_addresses as the page calls it, over this computer's real
// adapters and routes. The addresses are made in network namespaces of their
// own by lan_addresses_in_namespace.sh, which says through
// QEL_LAN_ADDRESSES_NAMESPACE which one a test runs in; elsewhere these tests
// skip.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "commands/dispatcher.h"
#include "platform/network_adapters.h"

namespace qel {
namespace {

std::string_view namespace_kind() {
    const char* kind = std::getenv("QEL_LAN_ADDRESSES_NAMESPACE");
    return kind ? kind : "";
}

bool extra_links_made() {
    const char* made = std::getenv("QEL_LAN_EXTRA_LINKS");
    return made && std::string_view(made) == "1";
}

struct Answer {
    std::optional<bool> ok;
    nlohmann::json value;
};

Answer call_lan_addresses(CommandArgs args) {
    Answer answer;
    CommandCall call;
    call.name = "lan_addresses";
    call.args = std::move(args);
    call.state = std::make_shared<StateStore>();  // the command reads no state
    call.reply = Reply([&answer](bool ok, const nlohmann::json& value) {
        answer.ok = ok;
        answer.value = value;
    });
    EXPECT_TRUE(dispatch_with(application_commands(), std::move(call)));
    return answer;
}

// Whatever the call carries, a raw byte payload too, the answer is the same.
std::vector<Answer> answers_to_every_kind_of_arguments() {
    std::vector<Answer> answers;
    answers.push_back(call_lan_addresses(CommandArgs{nlohmann::json::object()}));
    answers.push_back(call_lan_addresses(CommandArgs{nlohmann::json::parse(R"({"port":"x","family":6})")}));
    answers.push_back(call_lan_addresses(CommandArgs{nlohmann::json::array({1, 2})}));
    answers.push_back(call_lan_addresses(CommandArgs{std::vector<std::uint8_t>{0xff, 0x00, 0x7b}}));
    return answers;
}

const platform::NetworkAdapter* find_adapter(const std::vector<platform::NetworkAdapter>& adapters,
                                             std::string_view name) {
    const auto found = std::ranges::find(adapters, name, &platform::NetworkAdapter::friendly_name);
    return found == adapters.end() ? nullptr : &*found;
}

// lo carries 192.168.1.23, 10.9.8.7 and 169.254.7.7, and the route towards
// 192.168.1.1 leaves from 169.254.7.7. With extra links: qelup0, a virtual
// link that is up, carries 192.168.50.2; qeldown0, a bridge that stays down,
// carries 192.168.60.2.
TEST(LanAddressesInNamespaceTest, RankedAnswerOfTheRealCommand) {
    if (namespace_kind() != "ranked") GTEST_SKIP() << "run through lan_addresses_in_namespace.sh";

    const auto adapters = platform::network_adapters();
    const auto* lo = find_adapter(adapters, "lo");
    ASSERT_NE(lo, nullptr);
    EXPECT_TRUE(lo->up);
    EXPECT_EQ(lo->description, "loopback virtual");
    if (extra_links_made()) {
        const auto* up = find_adapter(adapters, "qelup0");
        const auto* down = find_adapter(adapters, "qeldown0");
        ASSERT_TRUE(up && down);
        EXPECT_TRUE(up->up);
        EXPECT_EQ(up->description, "virtual");
        EXPECT_FALSE(down->up);
        EXPECT_EQ(down->description, "virtual bridge");
        EXPECT_EQ(down->ipv4_addresses, (std::vector<platform::Ipv4Address>{{192, 168, 60, 2}}));
    }
    EXPECT_EQ(platform::route_probe_source(), (platform::Ipv4Address{169, 254, 7, 7}));

    // Every address here sits on a virtual link (lo included), so the ranges
    // decide, then the order found; 127.0.0.1 is never offered; the probed
    // link-local address is new and comes last.
    const nlohmann::json expected =
        extra_links_made() ? nlohmann::json{"192.168.1.23", "192.168.50.2", "10.9.8.7", "169.254.7.7"}
                           : nlohmann::json{"192.168.1.23", "10.9.8.7", "169.254.7.7"};
    for (const Answer& answer : answers_to_every_kind_of_arguments()) {
        EXPECT_EQ(answer.ok, true);
        EXPECT_EQ(answer.value, expected);
    }
}

// Only lo with 127.0.0.1 (and, with extra links, a bridge that is down but
// holds an address in the probe target's own subnet): no usable address and
// no route towards 192.168.1.1.
TEST(LanAddressesInNamespaceTest, NothingFound) {
    if (namespace_kind() != "empty") GTEST_SKIP() << "run through lan_addresses_in_namespace.sh";

    EXPECT_EQ(platform::route_probe_source(), std::nullopt);
    for (const Answer& answer : answers_to_every_kind_of_arguments()) {
        EXPECT_EQ(answer.ok, false);
        EXPECT_EQ(answer.value, "หาที่อยู่ของเครื่องนี้ในวงแลนไม่เจอ");
    }
}

}  // namespace
}  // namespace qel

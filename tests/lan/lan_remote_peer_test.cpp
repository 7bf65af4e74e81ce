// Connections from other machines are counted and recorded as soon as they
// are accepted. Needs two non-loopback addresses on this host: the test
// script provides them in a network namespace; elsewhere these tests skip.

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "hostile_devices.h"
#include "lan/lan_clock.h"
#include "lan_test_support.h"

namespace qel::lan::test {
namespace {

std::vector<std::string> listed_addresses(const char* variable) {
    std::vector<std::string> addresses;
    if (const char* listed = std::getenv(variable)) {
        std::istringstream words(listed);
        for (std::string word; words >> word;) addresses.push_back(word);
    }
    return addresses;
}

std::vector<std::string> remote_addresses() { return listed_addresses("QEL_LAN_REMOTE_ADDRESSES"); }

TEST(LanRemotePeerTest, ConnectionsFromOtherMachinesAreCounted) {
    const auto remote = remote_addresses();
    if (remote.size() < 2) GTEST_SKIP() << "needs two non-loopback addresses (run through in_network_namespace.sh)";
    TestServer server;
    const std::string bad_token = "GET /ping?t=wrong-token HTTP/1.1\r\n\r\n";

    // Loopback peers, 127.5.6.7 too, change nothing.
    RawConnection local(server.port, "127.0.0.1", std::string("127.5.6.7"));
    local.send(bad_token);
    local.read_all();
    EXPECT_EQ(server.state.remoteHits->load(), 0u);

    const std::uint64_t before = unix_time_ms();
    {
        // Counted at accept time: a refused token counts as well.
        RawConnection first(server.port, remote[0], remote[0]);
        ASSERT_TRUE(first.connected());
        first.send(bad_token);
        EXPECT_EQ(first.read_all(), expected_reply("401 Unauthorized", kJson, R"({"ok":false,"reason":"BAD_TOKEN"})"));
    }
    EXPECT_EQ(server.state.remoteHits->load(), 1u);
    EXPECT_GE(server.state.lastRemoteMs->load(), before);
    EXPECT_EQ(**server.state.lastRemotePeer->lock(), remote[0]);
    {
        // One that sends nothing counts too.
        RawConnection second(server.port, remote[0], remote[1]);
        ASSERT_TRUE(second.connected());
        second.end_sending();
        second.read_all();
    }
    EXPECT_EQ(server.state.remoteHits->load(), 2u);
    EXPECT_EQ(**server.state.lastRemotePeer->lock(), remote[1]);

    // The statistics outlive a stop and a new start, and lan_status shows them.
    ASSERT_TRUE(lan_stop(server.state));
    auto again = lan_start(server.app, server.state, 0, kPcToken, std::nullopt, test_options());
    ASSERT_TRUE(again);
    const auto status = lan_status(server.state);
    ASSERT_TRUE(status);
    EXPECT_EQ((*status)["remoteHits"], 2);
    EXPECT_EQ((*status)["lastRemotePeer"], remote[1]);
    EXPECT_GE((*status)["nowMs"].get<std::uint64_t>(), (*status)["lastRemoteMs"].get<std::uint64_t>());
}

// Devices on other machines holding the server's places, and a phone on yet
// another machine.
TEST(LanRemotePeerTest, FewDevicesCannotLockTheClinicOut) {
    auto devices = listed_addresses("QEL_LAN_HOSTILE_ADDRESSES");
    if (devices.size() < 11) GTEST_SKIP() << "needs 11 non-loopback addresses (run through in_network_namespace.sh)";
    const std::string phone = devices.back();
    devices.pop_back();
    expect_clinic_never_locked_out(devices.front(), devices, phone);
}

}  // namespace
}  // namespace qel::lan::test

// The LAN server's life: concurrent requests and their answers, waits and
// time-outs, slow and misbehaving peers, start, stop and restart.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <thread>

#include "platform/lan_socket.h"
#include "platform/os_error_text.h"
#include "lan_test_support.h"

namespace qel::lan::test {
namespace {

const std::string kOk = expected_reply("200 OK", kJson, R"({"ok":true,"app":"Quelvane"})");
const std::string kBadRequest = expected_reply("400 Bad Request", kJson, R"({"ok":false,"reason":"BAD_REQUEST"})");
const std::string kTimeout = expected_reply("504 Gateway Timeout", kJson, R"({"ok":false,"reason":"HOST_TIMEOUT"})");
const std::string kPing = "GET /ping?t=phone-secret-02 HTTP/1.1\r\n\r\n";

// The declared length is the body's size in bytes, as the server counts it; a wrong one would
// leave the server waiting or cut the body short.
std::string rpc(std::string_view body) {
    return "POST /rpc?t=phone-secret-02 HTTP/1.1\r\ncontent-length: " + std::to_string(body.size()) + "\r\n\r\n" +
           std::string(body);
}
std::string answered(std::string_view answer) { return expected_reply("200 OK", kJson, answer); }

// Tests elsewhere lean on these values: the reply limit test that runs with plain LanServerOptions
// expects its idle peer to be dropped after the 30 s of send_timeout, and the reader tests use
// 33'554'432 as the largest body.
TEST(LanServerTest, DefaultLimits) {
    const LanServerOptions defaults;
    EXPECT_EQ(defaults.answer_wait, 25s);
    EXPECT_EQ(defaults.head_deadline, 10s);
    EXPECT_EQ(defaults.receive_timeout, 30s);
    EXPECT_EQ(defaults.request_deadline, 60s);
    EXPECT_EQ(defaults.live_limits.in_all, 64u);
    EXPECT_EQ(defaults.live_limits.per_peer, 16u);
    EXPECT_EQ(defaults.live_limits.least_fair_share, 4u);
    EXPECT_EQ(defaults.send_timeout, 30s);
    EXPECT_EQ(defaults.reply_deadline, 30s);
    EXPECT_EQ(defaults.reply_floor_rate, 65536u);
    EXPECT_EQ(defaults.read_limits.max_line_bytes, 8192u);
    EXPECT_EQ(defaults.read_limits.max_header_lines, 100u);
    EXPECT_EQ(defaults.read_limits.max_header_bytes, 65536u);
    EXPECT_EQ(defaults.read_limits.max_body_bytes, 33'554'432u);
    EXPECT_EQ(kListenBacklog, 128);
    EXPECT_EQ(kWakeConnectionLimit, 500ms);
}

TEST(LanServerTest, ConcurrentRequestsAnsweredOutOfOrder) {
    TestServer server;
    std::vector<std::future<std::string>> replies;
    for (int i = 0; i < 3; ++i)
        replies.push_back(std::async(std::launch::async, [&, i] { return round_trip(server.port, rpc("q" + std::to_string(i))); }));
    // The three requests may reach the server in any order, so ids are looked up by body rather
    // than taken from the order of the events.
    std::map<std::string, std::uint64_t> ids;
    for (std::size_t i = 0; i < 3; ++i) {
        const auto e = server.app->event(i);
        ids[e["body"].get<std::string>()] = e["id"].get<std::uint64_t>();
    }
    // Answers go out from the last request to the first. Each get() waits for its reply before the
    // next answer is given, so the remaining requests are still unanswered when one is served.
    for (int i = 2; i >= 0; --i) {
        const std::string body = "q" + std::to_string(i);
        ASSERT_TRUE(lan_respond(server.state, ids[body], "answer to " + body));
        // The others were woken too and went back to waiting.
        EXPECT_EQ(replies[i].get(), answered("answer to " + body));
    }
    // Checked without polling: by the time a client has its whole reply, the waiter must have
    // taken both its answer and its id out of the shared table.
    EXPECT_EQ(server.state.pending->stored_answers(), 0u);
    EXPECT_EQ(server.state.pending->awaited_ids(), 0u);
}

TEST(LanServerTest, AnswerBeforeTheWaitAndRepeatedAnswers) {
    TestServer server;
    // Both answers are given from inside the event handler, for an id whose request may not have
    // begun to wait. They must be kept until it does, and the client gets a single reply.
    server.app->on_event = [&](const nlohmann::json& e) {
        const auto id = e["id"].get<std::uint64_t>();
        (void)lan_respond(server.state, id, "first");
        (void)lan_respond(server.state, id, "second");  // replaces the first
    };
    EXPECT_EQ(round_trip(server.port, rpc("x")), answered("second"));
}

TEST(LanServerTest, NoAnswerTimesOutAndALateAnswerIsDropped) {
    auto options = test_options();
    options.answer_wait = 200ms;
    TestServer server(options);
    EXPECT_EQ(round_trip(server.port, rpc("x")), kTimeout);
    ASSERT_TRUE(eventually([&] { return server.state.pending->awaited_ids() == 0; })) << "the waiter removed its id";
    // Id 1 is the timed-out request, the first of this start. lan_respond reports success although
    // the answer is dropped, so its result does not tell whether a client got the answer.
    EXPECT_TRUE(lan_respond(server.state, 1, "too late"));
    EXPECT_EQ(server.state.pending->stored_answers(), 0u) << "nothing piles up";
}

// Ids count from one, so 0 is never handed out, and 77 was not reached. Storing such answers would
// let them grow without end, since no waiter would ever collect them.
TEST(LanServerTest, AnswerForAnIdNobodyAwaitsIsDropped) {
    TestServer server;
    EXPECT_TRUE(lan_respond(server.state, 0, "{}"));
    EXPECT_TRUE(lan_respond(server.state, 77, "{}"));
    EXPECT_EQ(server.state.pending->stored_answers(), 0u);
}

TEST(LanServerTest, IdsCountFromOneForEachStart) {
    auto options = test_options();
    LanState state;
    auto app = std::make_shared<RecordingApp>();
    // Each request is answered with its own id as text, so the replies "1" and "2" show the count,
    // and seeing "1" again in the second round shows that it starts over even with the same state.
    app->on_event = [&](const nlohmann::json& e) { (void)lan_respond(state, e["id"].get<std::uint64_t>(), e["id"].dump()); };
    for (int start = 0; start < 2; ++start) {
        auto port = lan_start(app, state, 0, kPcToken, std::string(kPhoneToken), options);
        ASSERT_TRUE(port);
        EXPECT_EQ(round_trip(*port, rpc("a")), answered("1"));
        EXPECT_EQ(round_trip(*port, rpc("b")), answered("2"));
        ASSERT_TRUE(lan_stop(state));
    }
}

TEST(LanServerTest, WaiterOfAnEarlierStartGetsNoAnswerOfALaterOne) {
    // Both starts hand out id 1; the front end's answer for id 1 after the
    // second start belongs to the second start's request.
    auto long_wait = test_options();
    long_wait.answer_wait = 600s;  // the earlier waiter must give up long before this
    LanState state;
    auto app = std::make_shared<RecordingApp>();
    auto first_port = lan_start(app, state, 0, kPcToken, std::string(kPhoneToken), long_wait);
    ASSERT_TRUE(first_port);
    RawConnection earlier(*first_port);
    earlier.send(rpc("earlier"));
    ASSERT_EQ(app->event(0)["id"], 1);
    ASSERT_TRUE(lan_stop(state));
    // After a stop the waiter can still be answered...
    EXPECT_EQ(state.pending->awaited_ids(), 1u);

    // The new start makes the earlier waiter give up with a 504 although its 600 s have hardly
    // begun. If it went on waiting for id 1, it could take the answer meant for the new request
    // with that id.
    auto second_port = lan_start(app, state, 0, kPcToken, std::string(kPhoneToken), long_wait);
    ASSERT_TRUE(second_port);
    // ... but not once a new start began.
    EXPECT_EQ(earlier.read_all(), kTimeout);
    RawConnection later(*second_port);
    later.send(rpc("later"));
    // The app is shared by both starts, so its events go on counting while the ids begin again:
    // the second event carries id 1.
    ASSERT_EQ(app->event(1)["id"], 1);
    ASSERT_TRUE(lan_respond(state, 1, "for the later request"));
    EXPECT_EQ(later.read_all(), answered("for the later request"));
    ASSERT_TRUE(lan_stop(state));
}

TEST(LanServerTest, AnswerAfterStopReachesTheWaiterOfThatStart) {
    TestServer server;
    RawConnection client(server.port);
    client.send(rpc("x"));
    const auto id = server.app->event(0)["id"].get<std::uint64_t>();
    // The stop falls between the event and its answer. It ends the accepting of connections, not
    // the requests already taken, so the table of waiters has to outlive it.
    ASSERT_TRUE(lan_stop(server.state));
    ASSERT_TRUE(lan_respond(server.state, id, "still delivered"));
    EXPECT_EQ(client.read_all(), answered("still delivered"));
}

TEST(LanServerTest, SlowClientIsServedWhileOthersAre) {
    TestServer server;
    RawConnection slow(server.port);
    const std::string request = kPing;
    // The first 10 bytes are "GET /ping?", so the server holds an unfinished head while the other
    // client is served. The remaining 30 bytes follow at 2 ms each, about 60 ms in all.
    slow.send(request.substr(0, 10));
    // The accept thread never waits on a client.
    EXPECT_EQ(round_trip(server.port, kPing), kOk);
    for (std::size_t i = 10; i < request.size(); ++i) {
        slow.send(request.substr(i, 1));
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(slow.read_all(), kOk);
}

// Two limits work together: receive_timeout bounds the silence between two receives,
// request_deadline the request as a whole. Without the second, a peer that sends a byte now and
// then could hold its worker for as long as it liked.
TEST(LanServerTest, SilentAndTricklingClientsGet400) {
    auto options = test_options();
    options.receive_timeout = 200ms;
    options.request_deadline = 600ms;
    TestServer server(options);
    {
        // A declared body that never comes.
        RawConnection client(server.port);
        client.send("POST /rpc?t=phone-secret-02 HTTP/1.1\r\ncontent-length: 10\r\n\r\nabc");
        EXPECT_EQ(client.read_all(), kBadRequest);
    }
    {
        // Silent from the start.
        RawConnection client(server.port);
        EXPECT_EQ(client.read_all(), kBadRequest);
    }
    {
        // Every receive within its time-out, the whole request not within its
        // deadline: a header line that never ends.
        RawConnection client(server.port);
        client.send("GET /ping?t=phone-secret-02 HTTP/1.1\r\nX: ");
        std::string reply;
        // A byte every 20 ms stays well inside the 200 ms receive time-out, while 200 rounds last
        // 4 s, far past the 600 ms deadline. Sending stops once something can be read, because
        // bytes sent to a closed connection can draw a reset that discards the unread 400.
        for (int i = 0; i < 200; ++i) {
            client.send("a");
            std::this_thread::sleep_for(20ms);
            pollfd ready{client.fd(), POLLIN, 0};
            if (::poll(&ready, 1, 0) > 0) break;
        }
        EXPECT_EQ(client.read_all(), kBadRequest);
    }
    EXPECT_EQ(round_trip(server.port, kPing), kOk);
}

TEST(LanServerTest, HeadHasADeadlineOfItsOwn) {
    auto options = test_options();
    // The three limits are set far apart so that the elapsed time shows which one acted: 300 ms
    // for the head, 5 s for a single receive, 10 s for the whole request.
    options.head_deadline = 300ms;
    options.receive_timeout = 5s;
    options.request_deadline = 10s;
    TestServer server(options);
    server.echo_requests();
    const auto trickle = [](RawConnection& client, std::string_view bytes, std::chrono::milliseconds pause) {
        for (char c : bytes) {
            client.send(std::string_view(&c, 1));
            std::this_thread::sleep_for(pause);
            pollfd ready{client.fd(), POLLIN, 0};
            if (::poll(&ready, 1, 0) > 0) return;  // answered (or closed) before the end
        }
    };
    {
        // A head that trickles in is cut off at its own deadline, long before
        // the request's.
        RawConnection client(server.port);
        const auto began = std::chrono::steady_clock::now();
        // These 80 or so bytes at 50 ms each would take about 4 s, and no blank line ever ends the
        // head. A cut-off within the 3 s checked below can thus come neither from the input
        // running out nor from the two longer limits.
        trickle(client, "GET /ping?t=phone-secret-02 HTTP/1.1\r\nX-Slow: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 50ms);
        EXPECT_EQ(client.read_all(), kBadRequest);
        EXPECT_LT(std::chrono::steady_clock::now() - began, 3s);
    }
    {
        // A body may take longer: only the whole request's deadline binds it.
        RawConnection client(server.port);
        client.send("POST /rpc?t=phone-secret-02 HTTP/1.1\r\ncontent-length: 10\r\n\r\n");
        // Ten bytes at 100 ms take a second, over three times the head's deadline. The echo shows
        // that this deadline stops counting once the blank line has come.
        trickle(client, "0123456789", 100ms);
        EXPECT_EQ(client.read_all(), answered("echo:0123456789"));
    }
}

TEST(LanServerTest, PeerThatResetsBeforeItsAnswer) {
    TestServer server;
    {
        RawConnection client(server.port);
        client.send(rpc("x"));
        const auto id = server.app->event(0)["id"].get<std::uint64_t>();
        client.reset();
        // The pause lets the reset reach the server before the answer does, so that the reply is
        // written to a connection already gone.
        std::this_thread::sleep_for(20ms);
        // Sending to the reset peer fails; without MSG_NOSIGNAL this would end
        // the process with SIGPIPE.
        const std::string big(4 << 20, 'x');
        ASSERT_TRUE(lan_respond(server.state, id, big));
    }
    // A failed send must not leave the id behind: the waiter drops it whether or not its reply
    // could be delivered.
    ASSERT_TRUE(eventually([&] { return server.state.pending->awaited_ids() == 0; }));
    EXPECT_EQ(round_trip(server.port, kPing), kOk) << "the server lives on";
}

TEST(LanServerTest, RestartOnTheSamePort) {
    LanState state;
    auto app = std::make_shared<RecordingApp>();
    auto first = lan_start(app, state, 0, kPcToken, std::nullopt, test_options());
    ASSERT_TRUE(first);
    // Served connections leave the server's side in TIME_WAIT on this port.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(round_trip(*first, "GET /ping?t=pc-Tok%2Ben+01 HTTP/1.1\r\n\r\n"), kOk);
    ASSERT_TRUE(lan_stop(state));
    // On Linux, binding a port that still has connections in TIME_WAIT fails unless SO_REUSEADDR
    // is set on the listener, so this start depends on that option.
    auto second = lan_start(app, state, *first, "new-token-123", std::nullopt, test_options());
    ASSERT_TRUE(second) << second.error().text;
    EXPECT_EQ(*second, *first);
    EXPECT_EQ(round_trip(*second, "GET /ping?t=new-token-123 HTTP/1.1\r\n\r\n"), kOk);
    // The first start's token is refused now: the tokens are replaced as a whole by a new start.
    // In the query "%2B" stands for a plus and "+" for a space.
    EXPECT_EQ(round_trip(*second, "GET /ping?t=pc-Tok%2Ben+01 HTTP/1.1\r\n\r\n"),
              expected_reply("401 Unauthorized", kJson, R"({"ok":false,"reason":"BAD_TOKEN"})"));
    ASSERT_TRUE(lan_stop(state));
}

TEST(LanServerTest, StopRefusesNewConnectionsAtOnce) {
    LanState state;
    auto app = std::make_shared<RecordingApp>();
    auto port = lan_start(app, state, 0, kPcToken, std::nullopt, test_options());
    ASSERT_TRUE(port);
    EXPECT_FALSE(connection_refused(*port));
    ASSERT_TRUE(lan_stop(state));
    // Checked at once, without polling: the listener has to be closed by the time lan_stop
    // returns, not when the accept thread gets round to it.
    EXPECT_TRUE(connection_refused(*port));
    EXPECT_FALSE(state.running.load());
    EXPECT_EQ(**state.port.lock(), *port) << "the port is kept after a stop";
    EXPECT_TRUE(lan_stop(state)) << "a second stop changes nothing";
}

TEST(LanServerTest, QuickRestartLeavesNoOldAcceptThreadServing) {
    LanState state;
    auto app = std::make_shared<RecordingApp>();
    // An accept thread that slept through the stop could find the server running again and carry
    // on with its old listener and tokens. That is a race which may show just now and then, hence
    // 20 rounds with nothing between stop and start.
    for (int round = 0; round < 20; ++round) {
        auto old_port = lan_start(app, state, 0, "old-token-" + std::to_string(round), std::nullopt, test_options());
        ASSERT_TRUE(old_port);
        ASSERT_TRUE(lan_stop(state));
        auto new_port = lan_start(app, state, 0, "new-token-123", std::nullopt, test_options());
        ASSERT_TRUE(new_port);
        EXPECT_TRUE(connection_refused(*old_port)) << "round " << round;
        ASSERT_TRUE(lan_stop(state));
    }
}

std::size_t threads_of_this_process() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("Threads:")) return std::stoul(line.substr(8));
    return 0;
}

TEST(LanServerTest, StopEndsEveryWorker) {
    // Counted before the server exists, so that its accept thread and workers are all above this
    // number.
    const std::size_t before = threads_of_this_process();
    {
        TestServer server;
        {
            // Twelve heads that never end keep twelve workers busy, and the
            // pool grows beside them.
            std::vector<RawConnection> slow;
            for (int i = 0; i < 12; ++i) {
                slow.emplace_back(server.port);
                slow.back().send("G");
            }
            EXPECT_EQ(round_trip(server.port, kPing), kOk);
            // Twelve workers are held by the open heads and at least one more had to serve the
            // ping, hence more than twelve above the start.
            EXPECT_GT(threads_of_this_process(), before + 12);
        }
        // The slow clients are closed by now, which ends their streams and frees the workers
        // reading from them; the stop then has to wake the idle ones as well.
        ASSERT_TRUE(lan_stop(server.state));
    }
    // Polled, because the threads may still be on their way out when lan_stop returns.
    EXPECT_TRUE(eventually([&] { return threads_of_this_process() <= before; }))
        << threads_of_this_process() << " threads, " << before << " before";
}

TEST(LanServerTest, StartWhileRunningKeepsPortAndTokens) {
    TestServer server;
    // The empty token would be refused by a fresh start. Success with the old port shows that the
    // arguments are not looked at while the server runs, and the ping below still gets in with the
    // phone token, though none is passed here.
    auto again = lan_start(server.app, server.state, 1, "", std::nullopt, test_options());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, server.port);
    EXPECT_EQ(round_trip(server.port, kPing), kOk);
}

// The listener is already bound when the thread fails to start, so the failure has to undo that:
// close the listener and clear both flags. The port stays recorded in the state, and the retry
// binds the same one, which a listener left open would prevent.
TEST(LanServerTest, FailedAcceptThreadStartRollsBack) {
    auto options = test_options();
    options.start_thread = [](std::move_only_function<void()>) -> std::expected<void, std::string> {
        return std::unexpected(platform::os_error_text(EAGAIN));
    };
    LanState state;
    auto started = lan_start(std::make_shared<RecordingApp>(), state, 0, kPcToken, std::nullopt, options);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().text, "Resource temporarily unavailable (os error 11)");
    EXPECT_FALSE(state.running.load());
    EXPECT_FALSE(state.accepting->load());
    const std::uint16_t port = **state.port.lock();
    EXPECT_TRUE(connection_refused(port)) << "the listener was closed";
    auto retried = lan_start(std::make_shared<RecordingApp>(), state, port, kPcToken, std::nullopt, test_options());
    ASSERT_TRUE(retried) << retried.error().text;
    ASSERT_TRUE(lan_stop(state));
}

TEST(LanServerTest, WorkerThatCannotStartLeavesTheOthersServing) {
    // Only the first worker starts; every further one fails to.
    auto options = test_options();
    auto calls = std::make_shared<std::atomic<int>>(0);
    options.start_thread = [calls](std::move_only_function<void()> body) -> std::expected<void, std::string> {
        // fetch_add returns the count before the call: the first call gets 0 and starts its
        // thread, later ones get 1 or more and fail as if the system had no threads left.
        if (calls->fetch_add(1) >= 1) return std::unexpected(platform::os_error_text(EAGAIN));
        return start_detached_thread(std::move(body));
    };
    TestServer server(options);
    // One worker has to serve these in turn, going back to accepting after each, since no second
    // thread ever starts.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(round_trip(server.port, kPing), kOk) << i;
    EXPECT_GE(calls->load(), 2) << "another worker was asked for";
}

TEST(LanServerTest, EveryPlaceTakenGivesUpTheHeadThatWaitedLongest) {
    TestServer server;
    std::vector<RawConnection> idle;
    for (int i = 0; i < 64; ++i) {
        // From four addresses, each within its own share of 16; the first
        // arrives well before the others.
        idle.emplace_back(server.port, "127.0.0.1", "127.0.1." + std::to_string(1 + i / 16));
        ASSERT_TRUE(idle.back().connected());
        idle.back().send("G");
        // The gap makes the first head clearly the oldest; with arrivals close together it would
        // be uncertain which one is given up.
        if (i == 0) std::this_thread::sleep_for(100ms);
    }
    // Long enough for the server to take all 64, even on a loaded machine.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(round_trip(server.port, kPing), kOk) << "the 65th is served";
    EXPECT_EQ(idle[0].read_all(5s), "") << "in the place of the first, closed without a reply";
    for (std::size_t i = 1; i < idle.size(); ++i) {
        // A poll that returns 0 at once means neither reply bytes nor an end of stream, so the
        // connection is still held.
        pollfd ready{idle[i].fd(), POLLIN, 0};
        EXPECT_EQ(::poll(&ready, 1, 0), 0) << "the other 63 are still held: " << i;
    }
    idle.clear();  // their workers answer 400 to the ended streams and go back to accepting
    ASSERT_TRUE(eventually([&] { return round_trip(server.port, kPing) == kOk; }));
}

// A place can be taken back while its head is still arriving, not afterwards. With both places
// held by whole heads, the newcomer is the one closed, without a reply.
TEST(LanServerTest, PlaceOfAHeadBeingServedIsNeverGivenUp) {
    auto options = test_options();
    options.live_limits.in_all = 2;
    TestServer server(options);
    // Two requests whose heads have come whole: one waits for its body, one
    // for its answer.
    RawConnection awaiting_body(server.port);
    awaiting_body.send("POST /rpc?t=phone-secret-02 HTTP/1.1\r\ncontent-length: 4\r\n\r\nab");
    RawConnection awaiting_answer(server.port);
    awaiting_answer.send(rpc("x"));
    // This is the first event although its connection came second: a request is passed to the app
    // when its body is whole, and the other one has 2 of its 4 bytes.
    ASSERT_EQ(server.app->event(0)["body"], "x");
    std::this_thread::sleep_for(300ms);  // the other head is read by now, even on a loaded machine
    EXPECT_TRUE(closed_without_reply(round_trip(server.port, kPing))) << "no place can be given up";
    awaiting_body.send("cd");
    ASSERT_EQ(server.app->event(1)["body"], "abcd");
    // Id 1 belongs to "x" and id 2 to "abcd", in the order of their events. Both get the same
    // answer, so the loop need not tell them apart.
    for (const std::uint64_t id : {1, 2}) ASSERT_TRUE(lan_respond(server.state, id, "done"));
    EXPECT_EQ(awaiting_body.read_all(), answered("done"));
    EXPECT_EQ(awaiting_answer.read_all(), answered("done"));
}

TEST(LanServerTest, FailingAcceptDoesNotEndTheLoop) {
    // The accept thread is held back until no descriptor can be made. An
    // accept already waiting has taken its descriptor when it began, and
    // would get the connection whatever the limit set after it.
    auto options = test_options();
    auto open_gate = std::make_shared<std::atomic<bool>>(false);
    auto calls = std::make_shared<std::atomic<int>>(0);
    options.start_thread = [open_gate, calls](std::move_only_function<void()> body) {
        // The first call is for the accept thread, whose body waits at the gate; threads asked for
        // later start directly.
        if (calls->fetch_add(1) != 0) return start_detached_thread(std::move(body));
        return start_detached_thread([open_gate, body = std::move(body)]() mutable {
            while (!open_gate->load()) std::this_thread::sleep_for(1ms);
            body();
        });
    };
    RawConnection client;  // its descriptor is made before they run out
    TestServer server(options);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    {
        // Accepting the connection fails with EMFILE again and again while
        // it waits in the queue. Nothing in this window may need a
        // descriptor but the accept: the sanitizers' first check of a type
        // opens a pipe, and fails here.
        const int lowest_free = ::dup(0);
        ASSERT_GE(lowest_free, 0);
        ::close(lowest_free);
        rlimit tight = saved;
        tight.rlim_cur = static_cast<rlim_t>(lowest_free);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
        // The gate opens after the limit is in place, so the first accept already runs without a
        // free descriptor.
        open_gate->store(true);
        // connect succeeds without an accept, as the kernel completes the handshake in the listen
        // queue. The result is kept and asserted after the limit is restored, because a failing
        // ASSERT returns from the test and would leave later tests with the tight limit.
        const bool connected = client.connect_to(server.port);
        client.send(kPing);
        std::this_thread::sleep_for(200ms);
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
        ASSERT_TRUE(connected);
    }
    EXPECT_EQ(client.read_all(), kOk);
}

TEST(LanServerTest, NoSocketReachesAChildProcess) {
    TestServer server;
    RawConnection client(server.port);
    // The blank line is held back, so the accepted socket is open along with the listener and the
    // client's own when the child is started.
    client.send("GET /ping?t=phone-secret-02 HTTP/1.1\r\n");  // keeps the connection's thread reading
    std::this_thread::sleep_for(50ms);
    // "$$" is the process id of the shell that popen starts, so the listing shows what that child
    // inherited. Linux shows a socket there as a link beginning with "socket:"; one without
    // close-on-exec would appear, and a child that kept it could hold the port or a connection
    // open.
    FILE* child = ::popen("ls -l /proc/$$/fd", "r");
    ASSERT_NE(child, nullptr);
    std::string listing;
    char line[512];
    while (std::fgets(line, sizeof line, child)) listing += line;
    ::pclose(child);
    EXPECT_EQ(listing.find("socket:"), std::string::npos) << listing;
    client.send("\r\n");
    EXPECT_EQ(client.read_all(), kOk);
}

TEST(LanServerTest, PortInUseNamesTheLinuxError) {
    TestServer server;
    LanState other;
    auto started = lan_start(std::make_shared<RecordingApp>(), other, server.port, kPcToken, std::nullopt, test_options());
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().text,
              "เปิดพอร์ต " + std::to_string(server.port) + " ไม่ได้: Address already in use (os error 98)");
    EXPECT_FALSE(other.running.load());
    // The port stays 0 because the bind itself failed, unlike a failure after the bind, which
    // keeps the bound port in the state.
    EXPECT_EQ(**other.port.lock(), 0);
}

// At least one of the two tokens must have 8 bytes after white space is trimmed from both ends.
// Bytes count, not characters: three Thai letters of 3 bytes each make 9 and pass. Trimming covers
// Unicode blanks too, so seven letters between two U+3000 are still seven and fail, though they
// take 13 bytes untrimmed.
TEST(LanServerTest, TokenRuleOfTheStart) {
    struct Case {
        std::string token;
        std::optional<std::string> phone;
        bool starts;
    };
    const Case cases[] = {
        {"abcdefgh", std::nullopt, true},
        {"abcdefg", std::nullopt, false},
        {"        ", std::nullopt, false},
        {"  abcdefg  ", std::nullopt, false},
        {" abcdefgh", std::nullopt, true},
        {"", std::string("abcdefgh"), true},
        {"abc", std::string("\u3000abcdefg\u3000"), false},
        {"กขค", std::nullopt, true},  // 9 bytes
        {"\t\n\v\f\r \u0085\u00a0", std::string("\u2000\u200a\u2028\u2029\u202f\u205f\u3000\u1680"), false},
    };
    for (const Case& c : cases) {
        LanState state;
        auto started = lan_start(std::make_shared<RecordingApp>(), state, 0, c.token, c.phone, test_options());
        EXPECT_EQ(started.has_value(), c.starts) << c.token;
        // A refused start gives the same message whichever token was short, and leaves the state
        // not running.
        if (!c.starts) {
            EXPECT_EQ(started.error().text, "รหัสจับคู่สั้นเกินไป");
            EXPECT_FALSE(state.running.load());
        }
        (void)lan_stop(state);
    }
}

}  // namespace
}  // namespace qel::lan::test

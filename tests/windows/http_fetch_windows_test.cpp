// The WinHTTP download under wine against a small server on loopback: the
// body, the observers and the answer arrive through the calling thread's
// message loop, after get() returns; a refusal by status and a body over the
// limit are failures with their texts.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <chrono>
#include <map>
#include <thread>

#include "platform/http_fetch.h"
#include "platform/lan_socket.h"

namespace qel::platform {
namespace {

using namespace std::chrono_literals;

// One call may accept only part of the data: if 60 of 100 bytes go out, the loop continues with
// the other 40. An error ends the sending quietly, and the test then sees it in the download's
// outcome.
void send_whole(NativeSocket socket, std::string_view bytes) {
    while (!bytes.empty()) {
        const auto sent = send_some(socket, bytes, 5s);
        if (!sent) return;
        bytes.remove_prefix(*sent);
    }
}

// Answers each connection with the reply kept for its request's path.
class LoopbackServer {
public:
    explicit LoopbackServer(std::map<std::string, std::string> replies) : replies_(std::move(replies)) {
        // Port 0 lets the system pick a free one, read back below for url(). Listening begins
        // before the constructor returns, so a client can connect right away.
        auto listener = listen_on_all_ipv4(0, 8);
        EXPECT_TRUE(listener.has_value());
        listener_ = std::move(*listener);
        port_ = bound_port(listener_).value_or(0);
        // The thread reads replies_ and listener_ without a lock, so both are set before it starts
        // and stay unchanged while it serves.
        thread_ = std::thread([this] {
            for (;;) {
                auto accepted = accept_connection(listener_);
                // This is the way out of the loop: the destructor shuts the listener down and
                // accepting fails.
                if (!accepted) return;
                char buffer[4096];
                auto got = receive_some(accepted->socket.get(), buffer, sizeof buffer, 5s);
                const std::string request(buffer, got.value_or(0));
                // Skips the four characters of "GET ". For "GET /ok HTTP/1.1" the next space is at
                // 7, so 7 - 4 = 3 characters give "/ok".
                const std::string path = request.substr(4, request.find(' ', 4) - 4);
                auto reply = replies_.find(path);
                // Unknown paths get the "*" reply, so the map must hold one; at() would throw in
                // the server's thread without it.
                send_whole(accepted->socket.get(), reply == replies_.end() ? replies_.at("*") : reply->second);
                finish_connection(accepted->socket, 1s);
            }
        });
    }
    ~LoopbackServer() {
        // The order matters: joining first would wait for a thread that still sits in
        // accept_connection.
        shut_down_listener(listener_);
        thread_.join();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    std::map<std::string, std::string> replies_;
    SocketHandle listener_;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

// What one download reported. The starting values describe a download that never answered, so a
// missing callback shows up as a failed check.
struct Outcome {
    bool done = false;
    bool done_inside_get = false;
    FetchResult result = std::unexpected(std::string("not answered"));
    std::optional<std::uint64_t> started_length;
    std::size_t received = 0;
};

// Starts the download and runs this thread's message loop until it answers.
Outcome fetch(const std::string& url, std::uint64_t max_bytes) {
    Outcome outcome;
    bool inside_get = true;
    FetchObserver observer;
    observer.started = [&](std::optional<std::uint64_t> length) { outcome.started_length = length; };
    observer.received = [&](std::size_t bytes) { outcome.received += bytes; };
    // The callback notes inside_get as it stands when called: true as long as get() has not
    // returned, false after the line that clears it.
    make_http_fetch()->get(url, FetchLimits{max_bytes, std::chrono::seconds(10)}, observer, [&](FetchResult result) {
        outcome.done = true;
        outcome.done_inside_get = inside_get;
        outcome.result = std::move(result);
    });
    inside_get = false;
    // Longer than the 10 seconds given to get(), so the download's own limit can produce an answer
    // before this loop gives up.
    const auto until = std::chrono::steady_clock::now() + 20s;
    MSG message{};
    while (!outcome.done && std::chrono::steady_clock::now() < until) {
        // PeekMessageW does not block, so the loop keeps checking for the answer and the deadline;
        // the short sleep spares the processor when the queue is empty.
        if (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageW(&message);
        else ::Sleep(5);
    }
    return outcome;
}

// Each Content-Length matches its body, 5 for "hello" and 100 for the x's, and every connection
// serves one request.
const std::map<std::string, std::string> kReplies = {
    {"/ok", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello"},
    {"/big", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\n" + std::string(100, 'x')},
    {"*", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
};

TEST(HttpFetchWindows, BodyAndObserversComeThroughTheMessageLoop) {
    LoopbackServer server(kReplies);
    const Outcome outcome = fetch(server.url("/ok"), 1024);
    ASSERT_TRUE(outcome.done);
    EXPECT_FALSE(outcome.done_inside_get);
    ASSERT_TRUE(outcome.result.has_value()) << outcome.result.error();
    EXPECT_EQ(std::string(outcome.result->begin(), outcome.result->end()), "hello");
    // The announced length comes from the header, the received count from adding up the chunks;
    // both must match the 5 bytes of the body.
    EXPECT_EQ(outcome.started_length, 5u);
    EXPECT_EQ(outcome.received, 5u);
}

TEST(HttpFetchWindows, StatusOutside2xxIsAFailure) {
    LoopbackServer server(kReplies);
    // No reply is kept for this path, so the server falls back to the 404 under "*".
    const Outcome outcome = fetch(server.url("/missing"), 1024);
    ASSERT_TRUE(outcome.done);
    ASSERT_FALSE(outcome.result.has_value());
    EXPECT_TRUE(outcome.result.error().starts_with("the server answered 404")) << outcome.result.error();
}

TEST(HttpFetchWindows, AnnouncedBodyOverTheLimitIsRefused) {
    LoopbackServer server(kReplies);
    // The header announces 100 bytes against a limit of 10.
    const Outcome outcome = fetch(server.url("/big"), 10);
    ASSERT_TRUE(outcome.done);
    ASSERT_FALSE(outcome.result.has_value());
    EXPECT_EQ(outcome.result.error(), "the download is larger than the limit of 10 bytes");
}

TEST(HttpFetchWindows, NoHttpAddressIsRefused) {
    // Needs no server, since the address is refused for its scheme. The refusal still arrives
    // through the callback, as any other result does.
    const Outcome outcome = fetch("ftp://127.0.0.1/file", 10);
    ASSERT_TRUE(outcome.done);
    ASSERT_FALSE(outcome.result.has_value());
    EXPECT_EQ(outcome.result.error(), "not an http or https address: ftp://127.0.0.1/file");
}

}  // namespace
}  // namespace qel::platform

#pragma once
// A LAN server on 127.0.0.1 for tests, started through the real start routine
// with a stand-in for the application that records the events it is given.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lan/lan_server.h"
#include "raw_client.h"

namespace qel::lan::test {

using namespace std::chrono_literals;

class RecordingApp : public AppHandle {
public:
    // Called inside emit, on the connection's thread.
    std::function<void(const nlohmann::json& payload)> on_event;
    bool refuse = false;

    std::expected<void, std::string> emit(const std::string& event, const nlohmann::json& payload) override {
        if (refuse) return std::unexpected("no window to send the event to");
        {
            std::lock_guard<std::mutex> hold(mutex_);
            names_.push_back(event);
            events_.push_back(payload);
        }
        changed_.notify_all();
        if (on_event) on_event(payload);
        return {};
    }

    // The payload of the `index`-th event (from 0), once it has come.
    nlohmann::json event(std::size_t index) {
        std::unique_lock<std::mutex> hold(mutex_);
        changed_.wait_for(hold, 20s, [&] { return events_.size() > index; });
        return events_.size() > index ? events_[index] : nlohmann::json();
    }
    std::size_t event_count() {
        std::lock_guard<std::mutex> hold(mutex_);
        return events_.size();
    }
    std::string event_name(std::size_t index) {
        std::lock_guard<std::mutex> hold(mutex_);
        return index < names_.size() ? names_[index] : std::string();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> names_;
    std::vector<nlohmann::json> events_;
};

// A connection closed unserved ends without a byte; since the request it
// sent was never read, the close may come as a reset.
inline bool closed_without_reply(const std::string& reply) { return reply.empty() || reply == "<reset>"; }

// Waits (bounded) until `condition` holds; the bound only keeps a broken
// server from hanging the test. The condition is asked once per try: a
// round trip that held is not repeated, since a repeat may find the place
// the first one used not yet given back.
template <class F>
bool eventually(F condition) {
    for (int i = 0; i < 2000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

inline LanServerOptions test_options() {
    LanServerOptions options;
    options.receive_timeout = 5s;
    options.request_deadline = 10s;
    options.answer_wait = 10s;
    return options;
}

inline constexpr const char* kPcToken = "pc-Tok+en 01";
inline constexpr const char* kPhoneToken = "phone-secret-02";

struct TestServer {
    explicit TestServer(LanServerOptions options = test_options(), std::string pc = kPcToken,
                        std::optional<std::string> phone = std::string(kPhoneToken), std::uint16_t wanted_port = 0)
        : app(std::make_shared<RecordingApp>()) {
        auto started = lan_start(app, state, wanted_port, std::move(pc), std::move(phone), options);
        EXPECT_TRUE(started.has_value()) << (started ? "" : started.error().text);
        port = started.value_or(0);
    }
    ~TestServer() { (void)lan_stop(state); }

    // Answers every request at once with "echo:" and its body.
    void echo_requests() {
        app->on_event = [this](const nlohmann::json& e) {
            (void)lan_respond(state, e["id"].get<std::uint64_t>(), "echo:" + e["body"].get<std::string>());
        };
    }

    LanState state;
    std::shared_ptr<RecordingApp> app;
    std::uint16_t port = 0;
};

}  // namespace qel::lan::test

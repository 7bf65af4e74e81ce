// The LAN server on loopback: one-request-per-connection GET "/ping" at 1, 16
// and 64 concurrent clients against Node's http server sending the same
// reply, and POST "/rpc" round trips through the request bridge with a
// responder that answers as soon as the event arrives.
// Run: build/bench/bench_lan [seconds per measurement]

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lan/lan_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kToken = "bench-token-0001";
const std::string kPing = std::string("GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\nx-qel-token: ") + kToken + "\r\n\r\n";
const std::string kRpc = std::string("POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nx-qel-token: ") + kToken +
                         "\r\ncontent-length: 15\r\n\r\n{\"op\":\"m.view\"}";

// Answers each request from its own thread as soon as the event arrives, as
// the page's front end would from the UI thread.
class Responder : public qel::AppHandle {
public:
    explicit Responder(qel::LanState& state) : state_(state), worker_([this] { run(); }) {}
    ~Responder() override {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            done_ = true;
        }
        ready_.notify_one();
        worker_.join();
    }
    std::expected<void, std::string> emit(const std::string&, const nlohmann::json& payload) override {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            ids_.push_back(payload["id"].get<std::uint64_t>());
        }
        ready_.notify_one();
        return {};
    }

private:
    void run() {
        std::unique_lock<std::mutex> hold(mutex_);
        while (true) {
            ready_.wait(hold, [&] { return done_ || !ids_.empty(); });
            if (ids_.empty()) return;
            const std::uint64_t id = ids_.front();
            ids_.pop_front();
            hold.unlock();
            (void)qel::lan_respond(state_, id, R"({"ok":true,"today":{"visits":12}})");
            hold.lock();
        }
    }
    qel::LanState& state_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::uint64_t> ids_;
    bool done_ = false;
    std::thread worker_;
};

// One request on a new connection from 127.0.1.`client` + 1, as if each
// client were a device of its own (the server caps the connections of one
// address); false when it failed.
bool one_request(std::uint16_t port, const std::string& request, int client) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const int on = 1;
    ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = htonl((127u << 24) | (1u << 8) | static_cast<std::uint32_t>(client + 1));
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0) {
        ::close(fd);
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
              ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
    char buffer[4096];
    std::size_t total = 0;
    while (ok) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            ok = got == 0 && total > 0;
            break;
        }
        if (total == 0) ok = std::string_view(buffer, static_cast<std::size_t>(got)).starts_with("HTTP/1.1 200");
        total += static_cast<std::size_t>(got);
    }
    ::close(fd);
    return ok;
}

struct Figures {
    double per_second = 0;
    double p50_ms = 0;
    double p99_ms = 0;
    std::size_t failures = 0;
};

Figures measure(std::uint16_t port, const std::string& request, int clients, std::chrono::milliseconds length) {
    std::atomic<bool> counting{false}, stop{false};
    std::vector<std::vector<double>> latencies(clients);
    std::atomic<std::size_t> failures{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            while (!stop.load()) {
                const auto began = Clock::now();
                const bool ok = one_request(port, request, c);
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
                if (!counting.load()) continue;
                if (ok) latencies[c].push_back(ms);
                else failures.fetch_add(1);
            }
        });
    std::this_thread::sleep_for(300ms);  // warm-up
    counting = true;
    const auto began = Clock::now();
    std::this_thread::sleep_for(length);
    counting = false;
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    stop = true;
    for (auto& t : threads) t.join();
    std::vector<double> all;
    for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    Figures f;
    f.failures = failures.load();
    if (all.empty()) return f;
    f.per_second = static_cast<double>(all.size()) / seconds;
    f.p50_ms = all[all.size() / 2];
    f.p99_ms = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    return f;
}

struct NodeServer {
    pid_t pid = -1;
    std::uint16_t port = 0;
};

NodeServer start_node() {
    int out[2];
    if (::pipe(out) != 0) return {};
    NodeServer node;
    node.pid = ::fork();
    if (node.pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execl(QEL_BENCH_NODE, QEL_BENCH_NODE, QEL_BENCH_LAN_REFERENCE, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    char text[16] = {};
    const ssize_t got = ::read(out[0], text, sizeof text - 1);
    ::close(out[0]);
    if (got > 0) node.port = static_cast<std::uint16_t>(std::atoi(text));
    return node;
}

void print(const char* what, int clients, const Figures& f) {
    std::printf("  %-22s %3d clients  %9.0f req/s  p50 %6.3f ms  p99 %6.3f ms%s\n", what, clients, f.per_second,
                f.p50_ms, f.p99_ms, f.failures ? "  (failures!)" : "");
}

}  // namespace

int main(int argc, char** argv) {
    const auto length = std::chrono::milliseconds(argc > 1 ? static_cast<int>(std::atof(argv[1]) * 1000) : 3000);
    qel::LanState state;
    auto responder = std::make_shared<Responder>(state);
    auto port = qel::lan_start(responder, state, 0, kToken, std::nullopt);
    if (!port) {
        std::fprintf(stderr, "lan_start: %s\n", port.error().text.c_str());
        return 1;
    }
    const NodeServer node = start_node();
    if (node.port == 0) {
        std::fprintf(stderr, "the Node.js reference server did not start\n");
        return 1;
    }
    std::printf("LAN server vs Node.js http, one request per connection on loopback (%.1f s each)\n",
                length.count() / 1000.0);
    std::size_t failures = 0;
    Figures ping16{}, rpc1{}, ping1{};
    for (int clients : {1, 16, 64}) {
        const Figures ours = measure(*port, kPing, clients, length);
        const Figures theirs = measure(node.port, kPing, clients, length);
        print("Quelvane GET /ping", clients, ours);
        print("Node.js GET /ping", clients, theirs);
        std::printf("  throughput ratio at %d clients: %.2fx Node.js\n", clients,
                    theirs.per_second > 0 ? ours.per_second / theirs.per_second : 0.0);
        failures += ours.failures + theirs.failures;
        if (clients == 1) ping1 = ours;
        if (clients == 16) ping16 = ours;
    }
    for (int clients : {1, 16}) {
        const Figures rpc = measure(*port, kRpc, clients, length);
        print("Quelvane POST /rpc", clients, rpc);
        failures += rpc.failures;
        if (clients == 1) rpc1 = rpc;
    }
    std::printf("  /rpc p50 - /ping p50 at 1 client: %+.3f ms (goal: at most 0.2 ms)\n", rpc1.p50_ms - ping1.p50_ms);
    (void)qel::lan_stop(state);
    ::kill(node.pid, SIGTERM);
    ::waitpid(node.pid, nullptr, 0);
    return failures == 0 ? 0 : 1;
}

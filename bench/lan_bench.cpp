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
#include <cerrno>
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

// Every request opens its own TCP connection and is timed from before the socket exists until the
// peer has closed it. main starts the server in this process with a Responder to receive its
// events, then the Node child, and hands pairs of targets to measure_in_turns. That alternates
// bursts of run_clients, which append to one Sample per side, and figures_of reduces each Sample
// to throughput and percentiles. Failures stay apart from latencies all the way, and main adds
// them up into the exit status.
constexpr const char* kToken = "bench-token-0001";
// The request does not ask for the connection to be closed, yet one_request reads to the end of
// the stream with no timeout, so it relies on the server closing after its reply.
const std::string kPing = std::string("GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\nx-qel-token: ") + kToken + "\r\n\r\n";
// The content-length must match the body: {"op":"m.view"} is 1 + 4 + 1 + 8 + 1 = 15 bytes.
const std::string kRpc = std::string("POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nx-qel-token: ") + kToken +
                         "\r\ncontent-length: 15\r\n\r\n{\"op\":\"m.view\"}";

// Answers each request from its own thread as soon as the event arrives, as
// the page's front end would from the UI thread.
class Responder : public qel::AppHandle {
public:
    explicit Responder(qel::LanState& state) : state_(state), worker_([this] { run(); }) {}
    // done_ is set under the mutex so that the worker cannot miss it between testing its condition
    // and going to sleep. The join keeps the members alive until run() has left them.
    ~Responder() override {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            done_ = true;
        }
        ready_.notify_one();
        worker_.join();
    }
    // Only queues the id and returns success, so the caller never waits for the reply. The payload
    // must hold an unsigned integer "id".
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
            // An empty queue here means that done_ woke the thread, so ids queued before the
            // shutdown are answered first.
            if (ids_.empty()) return;
            const std::uint64_t id = ids_.front();
            ids_.pop_front();
            // The lock is released during the reply so that emit can queue further ids meanwhile.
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
    // Declared last because members are built in this order and the thread enters run() at once:
    // the mutex, the condition variable, the queue and done_ must exist by then.
    std::thread worker_;
};

enum class Outcome { answered, refused, reset, unanswered, other };

// One request on a new connection from 127.0.1.`client` + 1, as if each
// client were a device of its own: the server caps the connections of one
// address at 16, and this measures the server, not that cap.
Outcome one_request(std::uint16_t port, const std::string& request, int client) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return Outcome::other;
    // The bind below names an address but no port. With this option the kernel picks the port at
    // connect, when the destination is known, instead of reserving one at bind, which matters with
    // so many short connections.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = htonl((127u << 24) | (1u << 8) | static_cast<std::uint32_t>(client + 1));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Outcome outcome = Outcome::other;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0) {
        outcome = Outcome::other;
    } else if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        outcome = errno == ECONNREFUSED ? Outcome::refused : errno == ECONNRESET ? Outcome::reset : Outcome::other;
    } else if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        // MSG_NOSIGNAL turns a write to a closed connection into EPIPE, counted as a reset; the
        // SIGPIPE it replaces would end the whole benchmark.
        outcome = errno == ECONNRESET || errno == EPIPE ? Outcome::reset : Outcome::other;
    } else {
        char buffer[4096];
        std::size_t total = 0;
        bool good = false;
        while (true) {
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got < 0) {
                outcome = errno == ECONNRESET ? Outcome::reset : Outcome::other;
                break;
            }
            if (got == 0) {
                // End of stream decides the outcome: no bytes at all is unanswered, a 200 status
                // is answered, and a reply such as a 404 is other.
                outcome = total == 0 ? Outcome::unanswered : good ? Outcome::answered : Outcome::other;
                break;
            }
            // Only the first read is looked at, so the 12 bytes of "HTTP/1.1 200" must arrive
            // together to count as an answer.
            if (total == 0) good = std::string_view(buffer, static_cast<std::size_t>(got)).starts_with("HTTP/1.1 200");
            total += static_cast<std::size_t>(got);
        }
    }
    ::close(fd);
    return outcome;
}

// What a side did with the connections of a measurement that did not end in
// a whole "200" reply: none may count as speed.
struct Failures {
    std::size_t refused = 0, reset = 0, unanswered = 0, other = 0;
    std::size_t total() const { return refused + reset + unanswered + other; }
    void add(Outcome outcome) {
        switch (outcome) {
            case Outcome::answered: break;
            case Outcome::refused: ++refused; break;
            case Outcome::reset: ++reset; break;
            case Outcome::unanswered: ++unanswered; break;
            case Outcome::other: ++other; break;
        }
    }
    void add(const Failures& f) {
        refused += f.refused;
        reset += f.reset;
        unanswered += f.unanswered;
        other += f.other;
    }
};

// All zero when no request was answered, except for the failures, which are still filled in.
struct Figures {
    double per_second = 0;
    double p50_ms = 0;
    double p99_ms = 0;
    Failures failures;
};

// Latencies of answered requests and failures over a measured time.
struct Sample {
    std::vector<double> latencies_ms;
    Failures failures;
    double seconds = 0;
};

// Adds one burst to `sample` without clearing it, so that repeated calls build up one measurement.
// The threads and their buffers last for this call only.
void run_clients(std::uint16_t port, const std::string& request, int clients, std::chrono::milliseconds length,
                 Sample& sample) {
    std::atomic<bool> counting{false}, stop{false};
    // Each thread writes only to its own slot, so no lock is needed; the slots are read after the
    // threads are joined.
    std::vector<std::vector<double>> latencies(clients);
    std::vector<Failures> failures(clients);
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            while (!stop.load()) {
                const auto began = Clock::now();
                const Outcome outcome = one_request(port, request, c);
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
                // A request belongs to the burst in which it ends: one begun in the warm-up but
                // finished while counting is kept with its full latency, and one finishing after
                // the burst is dropped.
                if (!counting.load()) continue;
                if (outcome == Outcome::answered) latencies[c].push_back(ms);
                else failures[c].add(outcome);
            }
        });
    std::this_thread::sleep_for(100ms);  // warm-up
    counting = true;
    const auto began = Clock::now();
    std::this_thread::sleep_for(length);
    counting = false;
    sample.seconds += std::chrono::duration<double>(Clock::now() - began).count();
    stop = true;
    // Waits for the request each client still has under way.
    for (auto& t : threads) t.join();
    for (int c = 0; c < clients; ++c) {
        sample.latencies_ms.insert(sample.latencies_ms.end(), latencies[c].begin(), latencies[c].end());
        sample.failures.add(failures[c]);
    }
}

Figures figures_of(Sample& sample) {
    Figures f;
    f.failures = sample.failures;
    auto& all = sample.latencies_ms;
    // Without latencies there is no element to index below.
    if (all.empty()) return f;
    std::sort(all.begin(), all.end());
    f.per_second = static_cast<double>(all.size()) / sample.seconds;
    f.p50_ms = all[all.size() / 2];
    // With 1000 latencies this is index 990; with 50 it is index 49, the slowest of them.
    f.p99_ms = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    return f;
}

// Holds the request by reference, so the string must outlive the measurement; kPing and kRpc last
// for the whole program.
struct Target {
    std::uint16_t port;
    const std::string& request;
};

// Two measurements in turns of a quarter of `length` each, so that a change
// in the machine's load during the run falls on both alike.
std::pair<Figures, Figures> measure_in_turns(Target first, Target second, int clients,
                                             std::chrono::milliseconds length) {
    constexpr int kTurns = 4;
    Sample a, b;
    for (int turn = 0; turn < kTurns; ++turn) {
        // With the default 3000 ms each side gets 750 ms per turn, plus the 100 ms warm-up that
        // run_clients adds outside the measured time.
        run_clients(first.port, first.request, clients, length / kTurns, a);
        run_clients(second.port, second.request, clients, length / kTurns, b);
    }
    return {figures_of(a), figures_of(b)};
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
    // The Responder's thread is already running at the fork, so the child may make only
    // async-signal-safe calls before the exec. A failed exec leaves through _exit, which does not
    // flush the stdio buffers copied from the parent.
    if (node.pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execl(QEL_BENCH_NODE, QEL_BENCH_NODE, QEL_BENCH_LAN_REFERENCE, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    char text[16] = {};
    // Blocks until the child writes its port. The parent's write end is closed by now, so a child
    // that dies first gives end of file, and the port stays 0, which main takes as a failed start.
    const ssize_t got = ::read(out[0], text, sizeof text - 1);
    ::close(out[0]);
    if (got > 0) node.port = static_cast<std::uint16_t>(std::atoi(text));
    return node;
}

void print(const char* what, int clients, const Figures& f) {
    std::printf("  %-22s %3d clients  %9.0f req/s  p50 %6.3f ms  p99 %6.3f ms  refused %zu, reset %zu, unanswered %zu, "
                "other %zu\n",
                what, clients, f.per_second, f.p50_ms, f.p99_ms, f.failures.refused, f.failures.reset,
                f.failures.unanswered, f.failures.other);
}

}  // namespace

int main(int argc, char** argv) {
    // Fractions of a second work: "0.5" gives 500 ms.
    const auto length = std::chrono::milliseconds(argc > 1 ? static_cast<int>(std::atof(argv[1]) * 1000) : 3000);
    qel::LanState state;
    auto responder = std::make_shared<Responder>(state);
    // The clients connect to the port returned here, not to the 0 passed in.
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
    std::printf("LAN server vs Node.js http, one request per connection on loopback (%.1f s each, in four turns)\n"
                "client n connects from 127.0.1.n, one address per client, so the server's cap of 16 connections\n"
                "per address never applies\n",
                length.count() / 1000.0);
    std::size_t failures = 0;
    for (int clients : {1, 16, 64}) {
        const auto [ours, theirs] = measure_in_turns({*port, kPing}, {node.port, kPing}, clients, length);
        print("Quelvane GET /ping", clients, ours);
        print("Node.js GET /ping", clients, theirs);
        std::printf("  throughput ratio at %d clients: %.2fx Node.js\n", clients,
                    theirs.per_second > 0 ? ours.per_second / theirs.per_second : 0.0);
        failures += ours.failures.total() + theirs.failures.total();
    }
    for (int clients : {1, 16}) {
        // Both targets are the same server, so the difference of the medians is what the bridge
        // and the Responder's thread add: 0.150 ms against 0.100 ms prints +0.050.
        const auto [rpc, ping] = measure_in_turns({*port, kRpc}, {*port, kPing}, clients, length);
        print("Quelvane POST /rpc", clients, rpc);
        print("Quelvane GET /ping", clients, ping);
        failures += rpc.failures.total() + ping.failures.total();
        if (clients == 1)
            std::printf("  /rpc p50 - /ping p50 at 1 client: %+.3f ms (goal: at most 0.2 ms)\n",
                        rpc.p50_ms - ping.p50_ms);
    }
    (void)qel::lan_stop(state);
    ::kill(node.pid, SIGTERM);
    ::waitpid(node.pid, nullptr, 0);
    // A single failed connection on either side, Node's included, makes the status 1, though the
    // figures are still printed.
    return failures == 0 ? 0 : 1;
}

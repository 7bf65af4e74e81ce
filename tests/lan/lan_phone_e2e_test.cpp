// The phone page end to end: the real LAN server on 127.0.0.1 with a scripted
// stand-in for the clinic front end, and chromium driven by
// tests/browser/phone-e2e.mjs, which this test runs as a child process.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lan_test_support.h"

extern char** environ;

namespace qel::lan::test {
namespace {

constexpr const char* kChangedPhoneToken = "phone-changed-03";

// Answers "m.view" with a small view at once and never answers "m.ipd", so
// that the server's own wait runs out.
void answer_like_the_clinic(TestServer& server) {
    server.app->on_event = [&server](const nlohmann::json& event) {
        const auto id = event["id"].get<std::uint64_t>();
        const auto request = nlohmann::json::parse(event["body"].get<std::string>(), nullptr, false);
        const std::string op = request.is_object() ? request.value("op", "") : "";
        if (op == "m.ipd") return;
        nlohmann::json answer = {{"ok", true}};
        if (op == "m.view") {
            answer["view"] = {{"clinic", "คลินิกปลายทาง"},
                              {"at", 1700000000000},
                              {"today", {{"sales", 0}, {"bills", 0}, {"visits", 0}, {"waiting", 0}}},
                              {"queue", nlohmann::json::array()},
                              {"apptsToday", nlohmann::json::array()},
                              {"apptsTomorrow", nlohmann::json::array()},
                              {"caps", {{"write", false}}}};
        }
        (void)lan_respond(server.state, id, answer.dump());
    };
}

LanServerOptions quick_give_up() {
    LanServerOptions options = test_options();
    options.answer_wait = 1s;
    return options;
}

struct Pipe {
    int read_end = -1;
    int write_end = -1;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            read_end = fds[0];
            write_end = fds[1];
        }
    }
    ~Pipe() {
        if (read_end >= 0) ::close(read_end);
        if (write_end >= 0) ::close(write_end);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

TEST(LanPhoneEndToEndTest, PhonePageAgainstTheRealServer) {
    std::optional<TestServer> server;
    server.emplace(quick_give_up());
    ASSERT_NE(server->port, 0);
    answer_like_the_clinic(*server);
    const std::uint16_t port = server->port;

    Pipe to_child;
    Pipe from_child;
    ASSERT_GE(to_child.read_end, 0);
    ASSERT_GE(from_child.read_end, 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child.read_end, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, from_child.write_end, STDOUT_FILENO);

    std::string node = "node";
    std::string script = std::string(QEL_SOURCE_DIR) + "/tests/browser/phone-e2e.mjs";
    std::string port_text = std::to_string(port);
    std::string token = kPhoneToken;
    std::vector<char*> argv = {node.data(), script.data(), port_text.data(), token.data(), nullptr};
    pid_t child = 0;
    const int spawned = ::posix_spawnp(&child, "node", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0) << "cannot start node";
    // Keep only our own ends, so that the child's exit ends its output.
    ::close(to_child.read_end);
    to_child.read_end = -1;
    ::close(from_child.write_end);
    from_child.write_end = -1;

    std::unique_ptr<std::FILE, FileCloser> child_output(::fdopen(from_child.read_end, "r"));
    ASSERT_TRUE(child_output);
    from_child.read_end = -1;
    bool token_changed = false;
    char* line = nullptr;
    std::size_t capacity = 0;
    while (::getline(&line, &capacity, child_output.get()) > 0) {
        if (std::string(line) != "change-token\n") continue;
        // The clinic gives phones a new token: the server restarts with it on
        // the same port, so the open page's stored token is now refused.
        server.reset();
        server.emplace(quick_give_up(), kPcToken, std::string(kChangedPhoneToken), port);
        answer_like_the_clinic(*server);
        token_changed = server->port == port;
        const std::string reply = token_changed ? "changed\n" : "failed\n";
        (void)!::write(to_child.write_end, reply.data(), reply.size());
    }
    std::free(line);

    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(token_changed);
    ASSERT_TRUE(WIFEXITED(status)) << "the browser script was killed";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the browser script failed; its messages are above";
}

}  // namespace
}  // namespace qel::lan::test

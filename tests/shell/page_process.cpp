/*
 * Starts a child in its own process group and follows it through two independent sources: the
 * pipe, which next() turns into JSON values, and /proc, from which member_pids() rebuilds the set
 * of live processes on every call. The constructor must run first, since it makes this process the
 * adopter of orphans, and both the membership rule and reap() build on that. kill_all() and wait()
 * share reap(), which is where the exit status gets recorded. The child's half is report(),
 * writing to the descriptor that the constructor put in place.
 */
#include "page_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

extern char** environ;

namespace qel::testing {

namespace {

using Clock = std::chrono::steady_clock;

struct ProcStat {
    char state = '?';
    pid_t ppid = 0;
    pid_t pgrp = 0;
};

// Gives nothing when the process has gone since /proc was listed, which callers treat as not
// running. For "42 (a) b) S 1 42" the last parenthesis leaves " S 1 42": state S, parent 1, group
// 42.
std::optional<ProcStat> read_stat(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(in, text)) return std::nullopt;
    // The command name is in parentheses and may hold spaces: read after the last one.
    const auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(text.substr(close + 1));
    ProcStat s;
    rest >> s.state >> s.ppid >> s.pgrp;
    if (!rest) return std::nullopt;
    return s;
}

std::string comm_of(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

}  // namespace

PageProcess::PageProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env_overrides) {
    // Processes whose parent dies (WebKit's helpers when the program is
    // killed) come to us instead of init, so that they can be found and reaped.
    prctl(PR_SET_CHILD_SUBREAPER, 1);

    auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> env;
    // Inherited entries with an overridden name are left out rather than followed by a second one,
    // because a lookup in the child could find the older value first.
    for (char** e = environ; *e; ++e) {
        bool replaced = false;
        for (const auto& x : env_overrides) replaced = replaced || name_of(x) == name_of(*e);
        if (!replaced) env.emplace_back(*e);
    }
    env.insert(env.end(), env_overrides.begin(), env_overrides.end());
    // These arrays only borrow the strings' memory, so env must be complete before its pointers
    // are taken: growing it later could move them.
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    // Taken before the fork, so times measured from here include creating the process and loading
    // the program.
    started_ = Clock::now();
    pid_ = fork();
    if (pid_ == 0) {
        setpgid(0, 0);
        dup2(fds[1], kChannelFd);  // dup2 clears close-on-exec on the copy
        execve(args[0], args.data(), envp.data());
        // Reached only when execve fails. _exit skips the exit handlers and stream buffers copied
        // from the parent.
        _exit(127);
    }
    // While the parent held a write end, read() could never report end of file, and next() would
    // not notice that the child ended.
    close(fds[1]);
    channel_ = fds[0];
    // Both sides set the group, so that it exists before anything is killed.
    if (pid_ > 0) setpgid(pid_, pid_);
}

PageProcess::~PageProcess() {
    if (pid_ > 0) kill_all();
    if (channel_ >= 0) close(channel_);
}

std::optional<nlohmann::json> PageProcess::next(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (true) {
        // Buffered lines are handed out before the channel is looked at, so those that came in one
        // chunk, or just before the child ended, are still delivered.
        const auto newline = buffer_.find('\n');
        if (newline != std::string::npos) {
            std::string line = buffer_.substr(0, newline);
            buffer_.erase(0, newline + 1);
            auto parsed = nlohmann::json::parse(line, nullptr, false);
            if (parsed.is_discarded()) return nlohmann::json{{"unreadable", line}};
            return parsed;
        }
        if (channel_ < 0) return std::nullopt;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return std::nullopt;
        pollfd p{channel_, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        char chunk[4096];
        const ssize_t n = read(channel_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        // End of file and read errors both retire the channel; the next turn of the loop then
        // returns nothing.
        if (n <= 0) {
            close(channel_);
            channel_ = -1;
            continue;
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

std::vector<pid_t> PageProcess::member_pids() const {
    std::map<pid_t, ProcStat> all;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(name);
        // Zombies are left out, as no signal can remove them and they only wait to be reaped.
        if (auto s = read_stat(pid); s && s->state != 'Z') all[pid] = *s;
    }
    // The group, what we adopted, and everything below those. A child that
    // leads a group of its own is another PageProcess of this test, not ours.
    std::set<pid_t> members;
    for (const auto& [pid, s] : all)
        if (pid != getpid() && (s.pgrp == pid_ || (s.ppid == getpid() && s.pgrp != pid))) members.insert(pid);
    // Repeats until a pass adds nobody, since the map runs by pid and a child may have a lower
    // number than its parent. With 50 a member, 40 a child of 50 and 30 a child of 40, the first
    // pass adds 40 and the second 30.
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, s] : all)
            if (!members.contains(pid) && members.contains(s.ppid)) grew = members.insert(pid).second || grew;
    }
    return {members.begin(), members.end()};
}

std::vector<std::string> PageProcess::members() const {
    std::vector<std::string> names;
    for (pid_t pid : member_pids()) names.push_back(comm_of(pid));
    return names;
}

void PageProcess::reap() {
    int status = 0;
    pid_t done;
    // Waits for any child, so adopted orphans are collected too, but only pid_ sets the status.
    // Death by SIGKILL gives 128 + 9 = 137.
    while ((done = waitpid(-1, &status, WNOHANG)) > 0) {
        if (done == pid_ && !status_) status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
}

bool PageProcess::kill_all(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return true;
    kill(-pid_, SIGKILL);
    const auto deadline = Clock::now() + limit;
    // Scans afresh each round, because a member may have forked, or been orphaned to us, since the
    // last look.
    while (true) {
        reap();
        const auto left = member_pids();
        if (left.empty()) return true;
        if (Clock::now() > deadline) return false;
        for (pid_t pid : left) kill(pid, SIGKILL);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::optional<int> PageProcess::wait(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!status_ && Clock::now() < deadline) {
        reap();
        if (!status_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status_;
}

void report(const nlohmann::json& message) {
    // dump() without an indent escapes line breaks inside strings, so the added newline is the
    // only one and marks the end of the message.
    const std::string line = message.dump() + "\n";
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t n = write(kChannelFd, line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        written += static_cast<std::size_t>(n);
    }
}

std::vector<std::string> xdg_environment(const std::string& root) {
    std::vector<std::string> env{"HOME=" + root};
    for (const char* var : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"}) {
        const auto dir = std::filesystem::path(root) / var;
        std::filesystem::create_directories(dir);
        env.push_back(std::string(var) + "=" + dir.string());
    }
    return env;
}

}  // namespace qel::testing

#pragma once
// A shell run in a child process of its own, for tests and benchmarks that
// must kill the program hard or time its start: the parent starts this same
// executable in a new process group with a line channel back (one JSON object
// per line), and can end the whole group (the program and WebKit's web and
// network processes) with SIGKILL.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qel::testing {

// The parent's side.
class PageProcess {
public:
    // Runs argv (argv[0] the executable) with the environment given as
    // NAME=value entries replacing those of the same name; the child gets the
    // write end of the channel as file descriptor kChannelFd.
    PageProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env_overrides);
    PageProcess(const PageProcess&) = delete;
    PageProcess& operator=(const PageProcess&) = delete;
    ~PageProcess();  // kills what is left

    pid_t pid() const { return pid_; }
    std::chrono::steady_clock::time_point started() const { return started_; }

    // The next line as JSON, or nothing when the limit passed or the child
    // closed the channel (ended).
    std::optional<nlohmann::json> next(std::chrono::milliseconds limit);

    // Names (as /proc/<pid>/comm gives them) of the processes that belong to
    // the child: its process group and whatever was left to us by a dying
    // member.
    std::vector<std::string> members() const;

    // SIGKILL to the whole group at once, then to any member found later,
    // until none is left; false when some survived the time limit.
    bool kill_all(std::chrono::milliseconds limit = std::chrono::seconds(20));

    // Waits for the child to end by itself; its exit status (128 + signal
    // when a signal ended it), or nothing at the limit.
    std::optional<int> wait(std::chrono::milliseconds limit);

private:
    std::vector<pid_t> member_pids() const;
    void reap();

    pid_t pid_ = -1;
    int channel_ = -1;
    std::string buffer_;
    std::optional<int> status_;
    std::chrono::steady_clock::time_point started_;
};

// The child's side: the file descriptor of the channel and a line writer.
inline constexpr int kChannelFd = 3;
void report(const nlohmann::json& message);

// HOME and the XDG folders below root (created), as environment overrides.
std::vector<std::string> xdg_environment(const std::string& root);

}  // namespace qel::testing

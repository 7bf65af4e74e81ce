#include "platform/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <thread>
#include <utility>

#include "platform/os_error_text.h"
#include "platform/unique_fd.h"

extern char** environ;

namespace qel::platform {

bool ProcessFailure::not_found() const { return error == ENOENT; }

namespace {

using Clock = std::chrono::steady_clock;

ProcessFailure failure_from(int error) {
    return ProcessFailure{error, error == ENOENT ? std::string(kProgramNotFoundText) : os_error_text(error)};
}

struct Pipe {
    UniqueFd read_end;
    UniqueFd write_end;
};

// Both ends close-on-exec: a program that another thread starts meanwhile
// must not inherit them, or our reads would wait for that program too. The
// child's copies on descriptors 1 and 2 are made by dup2, which clears the
// flag on the copy only.
std::expected<Pipe, int> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno);
    return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// A posix_spawn settings object, destroyed with its owner when its
// initialisation succeeded.
template <class T, int (*Init)(T*), int (*Destroy)(T*)>
class SpawnSettings {
public:
    SpawnSettings() { ready_ = Init(&value_) == 0; }
    ~SpawnSettings() {
        if (ready_) Destroy(&value_);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;
    bool ready() const { return ready_; }
    T* get() { return &value_; }

private:
    T value_{};
    bool ready_ = false;
};

using SpawnFileActions =
    SpawnSettings<posix_spawn_file_actions_t, ::posix_spawn_file_actions_init, ::posix_spawn_file_actions_destroy>;
using SpawnAttributes = SpawnSettings<posix_spawnattr_t, ::posix_spawnattr_init, ::posix_spawnattr_destroy>;

// The inherited environment with `overrides` put in place of any variable of
// the same name.
std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& overrides) {
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        const bool replaced =
            std::ranges::any_of(overrides, [&](const auto& override_entry) { return override_entry.first == name; });
        if (!replaced) entries.emplace_back(text);
    }
    for (const auto& [name, value] : overrides) entries.push_back(name + "=" + value);
    return entries;
}

std::expected<pid_t, int> spawn(std::string_view program, std::span<const std::string> arguments,
                                const ProcessOptions& options, const Pipe& output, const Pipe& error_output) {
    SpawnFileActions actions;
    SpawnAttributes attributes;
    if (!actions.ready() || !attributes.ready()) return std::unexpected(ENOMEM);

    int rc = ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(actions.get(), output.write_end.get(), STDOUT_FILENO);
    if (rc == 0) rc = ::posix_spawn_file_actions_adddup2(actions.get(), error_output.write_end.get(), STDERR_FILENO);
    if (rc != 0) return std::unexpected(rc);

    // The thread that starts the program may block signals, and signals this
    // process ignores would stay ignored across exec: the program starts with
    // neither.
    sigset_t no_signals;
    sigset_t all_signals;
    ::sigemptyset(&no_signals);
    ::sigfillset(&all_signals);
    ::sigdelset(&all_signals, SIGKILL);
    ::sigdelset(&all_signals, SIGSTOP);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    // A program that is to be killed at its time limit gets a process group
    // of its own, so the kill also reaches what it started.
    if (options.time_limit && options.on_time_limit == OnTimeLimit::kill) flags |= POSIX_SPAWN_SETPGROUP;
    rc = ::posix_spawnattr_setsigmask(attributes.get(), &no_signals);
    if (rc == 0) rc = ::posix_spawnattr_setsigdefault(attributes.get(), &all_signals);
    if (rc == 0) rc = ::posix_spawnattr_setpgroup(attributes.get(), 0);
    if (rc == 0) rc = ::posix_spawnattr_setflags(attributes.get(), flags);
    if (rc != 0) return std::unexpected(rc);

    const std::string program_name(program);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program_name.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    std::vector<std::string> environment_entries;
    std::vector<char*> envp;
    char** environment = environ;
    if (!options.environment_overrides.empty()) {
        environment_entries = environment_with(options.environment_overrides);
        for (std::string& entry : environment_entries) envp.push_back(entry.data());
        envp.push_back(nullptr);
        environment = envp.data();
    }

    pid_t pid = -1;
    rc = ::posix_spawnp(&pid, program_name.c_str(), actions.get(), attributes.get(), argv.data(), environment);
    if (rc != 0) return std::unexpected(rc);
    return pid;
}

// Blocks until `pid` ends; its wait status, or errno.
std::expected<int, int> wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return std::unexpected(errno);
    }
    return status;
}

// Waits until `pid` ends or `deadline` passes (then nothing).
std::expected<std::optional<int>, int> wait_until(pid_t pid, Clock::time_point deadline) {
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid) return std::optional<int>(status);
        if (ended < 0 && errno != EINTR) return std::unexpected(errno);
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero()) return std::expected<std::optional<int>, int>{};
        std::this_thread::sleep_for(std::min<Clock::duration>(left, std::chrono::milliseconds(10)));
    }
}

class Child {
public:
    Child(pid_t pid, bool own_group) : pid_(pid), own_group_(own_group) {}
    pid_t pid() const { return pid_; }

    void kill_and_collect() {
        ::kill(own_group_ ? -pid_ : pid_, SIGKILL);
        (void)wait_for(pid_);
    }

private:
    pid_t pid_;
    bool own_group_;
};

ProcessResult result_from_status(int status, std::string output, std::string error_output) {
    ProcessResult result;
    if (WIFSIGNALED(status)) {
        result.end = ProcessEnd::signalled;
        result.code = WTERMSIG(status);
    } else {
        result.end = ProcessEnd::exited;
        result.code = WEXITSTATUS(status);
    }
    result.standard_output = std::move(output);
    result.standard_error = std::move(error_output);
    return result;
}

enum class ReadOutcome { both_ended, timed_out };

// Reads both pipes until both have ended or `deadline` passes. A null sink
// drops what its pipe brings.
std::expected<ReadOutcome, int> read_both(UniqueFd& output, UniqueFd& error_output, std::string* output_bytes,
                                          std::string* error_bytes, std::optional<Clock::time_point> deadline) {
    std::array<pollfd, 2> watched{{{output.get(), POLLIN, 0}, {error_output.get(), POLLIN, 0}}};
    std::array<std::string*, 2> sinks{output_bytes, error_bytes};
    std::array<char, 65536> buffer;
    while (watched[0].fd >= 0 || watched[1].fd >= 0) {
        int wait_ms = -1;
        if (deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
            if (left.count() <= 0) return ReadOutcome::timed_out;
            wait_ms = static_cast<int>(std::min<long long>(left.count(), 1'000'000));
        }
        const int ready = ::poll(watched.data(), watched.size(), wait_ms);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(errno);
        }
        for (std::size_t i = 0; i < watched.size(); ++i) {
            if (watched[i].fd < 0 || watched[i].revents == 0) continue;
            if (watched[i].revents & POLLNVAL) return std::unexpected(EBADF);
            const ssize_t count = ::read(watched[i].fd, buffer.data(), buffer.size());
            if (count > 0) {
                if (sinks[i]) sinks[i]->append(buffer.data(), static_cast<std::size_t>(count));
            } else if (count == 0) {
                watched[i].fd = -1;  // its end; poll skips negative descriptors
            } else if (errno != EINTR && errno != EAGAIN) {
                return std::unexpected(errno);
            }
        }
    }
    output.reset();
    error_output.reset();
    return ReadOutcome::both_ended;
}

// A program left running keeps its pipes drained, so that it never stalls or
// dies writing to them, and is collected when it ends, so that it never stays
// a zombie.
void drain_and_reap_in_background(pid_t pid, UniqueFd output, UniqueFd error_output) {
    try {
        std::thread([pid, output = std::move(output), error_output = std::move(error_output)]() mutable {
            (void)read_both(output, error_output, nullptr, nullptr, std::nullopt);
            (void)wait_for(pid);
        }).detach();
    } catch (...) {
        // No thread to spare: the program stays uncollected until this process ends.
    }
}

}  // namespace

std::expected<ProcessResult, ProcessFailure> run_process(std::string_view program,
                                                         std::span<const std::string> arguments,
                                                         const ProcessOptions& options) {
    std::optional<Clock::time_point> deadline;
    if (options.time_limit) deadline = Clock::now() + *options.time_limit;

    auto output = make_pipe();
    if (!output) return std::unexpected(failure_from(output.error()));
    auto error_output = make_pipe();
    if (!error_output) return std::unexpected(failure_from(error_output.error()));

    const auto pid = spawn(program, arguments, options, *output, *error_output);
    if (!pid) return std::unexpected(failure_from(pid.error()));
    Child child(*pid, options.time_limit && options.on_time_limit == OnTimeLimit::kill);
    // Only the child keeps the write ends now, so its end (and that of
    // whatever it started that kept them) ends our reads.
    output->write_end.reset();
    error_output->write_end.reset();

    std::string output_bytes;
    std::string error_bytes;
    const auto read = read_both(output->read_end, error_output->read_end, &output_bytes, &error_bytes, deadline);
    if (!read) {
        child.kill_and_collect();
        return std::unexpected(failure_from(read.error()));
    }

    std::optional<int> status;
    if (*read == ReadOutcome::both_ended) {
        if (deadline) {
            const auto waited = wait_until(child.pid(), *deadline);
            if (!waited) return std::unexpected(failure_from(waited.error()));
            status = *waited;
        } else {
            const auto waited = wait_for(child.pid());
            if (!waited) return std::unexpected(failure_from(waited.error()));
            status = *waited;
        }
    }
    if (status) return result_from_status(*status, std::move(output_bytes), std::move(error_bytes));

    // The time limit passed first.
    if (options.on_time_limit == OnTimeLimit::kill) {
        child.kill_and_collect();
    } else {
        drain_and_reap_in_background(child.pid(), std::move(output->read_end), std::move(error_output->read_end));
    }
    ProcessResult result;
    result.end = ProcessEnd::timed_out;
    result.standard_output = std::move(output_bytes);
    result.standard_error = std::move(error_bytes);
    return result;
}

}  // namespace qel::platform

#pragma once
// Running a small program to its end and collecting what it wrote. The
// program gets an argument vector (never a shell), this program's environment
// and working folder, the null device as standard input, and pipes for
// standard output and standard error that are read at the same time, so a
// program that fills one of them cannot stall while the other is read.

#include <chrono>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qel::platform {

// What to do with a program that is still running when its time is up.
enum class OnTimeLimit {
    kill,           // end it, with what it started, and collect it before returning
    leave_running,  // let it go on: its pipes are drained and it is collected in the background
};

struct ProcessOptions {
    std::optional<std::chrono::milliseconds> time_limit;  // nothing: wait as long as it runs
    OnTimeLimit on_time_limit = OnTimeLimit::kill;
    // Variables set for the program on top of the inherited environment.
    std::vector<std::pair<std::string, std::string>> environment_overrides;
};

enum class ProcessEnd {
    exited,     // `code` is its exit status
    signalled,  // `code` is the signal that ended it
    timed_out,  // the time limit passed first; `code` is 0
};

struct ProcessResult {
    ProcessEnd end = ProcessEnd::exited;
    int code = 0;
    std::string standard_output;  // bytes as written, also on a time-out (what came until then)
    std::string standard_error;
};

struct ProcessFailure {
    int error = 0;     // errno; ENOENT when the program was not found
    std::string text;  // "program not found", or the system's message then " (os error N)"
    bool not_found() const;
};

inline constexpr std::string_view kProgramNotFoundText = "program not found";

// Runs `program` (a bare name is looked up on PATH; a name with a slash is
// used as it stands) with `arguments` after the program's own name. Fails
// when the program cannot be started, or when its pipes or its end cannot be
// read (the program is then killed and collected).
std::expected<ProcessResult, ProcessFailure> run_process(std::string_view program,
                                                         std::span<const std::string> arguments,
                                                         const ProcessOptions& options = {});

}  // namespace qel::platform

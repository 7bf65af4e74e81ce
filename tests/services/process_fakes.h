/*
 * Records what services ask of the application and of the program launcher, and answers with
 * success unless a launch failure was configured. Each class guards its lists with its own mutex,
 * so calls may come from a different thread than the test's reads.
 */
#pragma once
// Stand-ins for the running shell and for starting a program, so that exit
// and restart requests can be observed without ending the test process.

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/command_call.h"
#include "shell/services/process/program_restart.h"

namespace qel::testing {

class RecordingApp : public AppHandle {
public:
    std::expected<void, std::string> emit(const std::string& event, const nlohmann::json& payload) override {
        std::lock_guard<std::mutex> hold(mutex_);
        events_.push_back({{"event", event}, {"payload", payload}});
        return {};
    }
    std::expected<void, std::string> request_exit(int code) override {
        std::lock_guard<std::mutex> hold(mutex_);
        exit_codes_.push_back(code);
        return {};
    }
    // Returned as a copy made under the lock, so the caller can examine it while more events
    // arrive.
    std::vector<nlohmann::json> events() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return events_;
    }
    std::vector<int> exit_codes() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return exit_codes_;
    }
    void clear() {
        std::lock_guard<std::mutex> hold(mutex_);
        events_.clear();
        exit_codes_.clear();
    }

private:
    // Mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    std::vector<nlohmann::json> events_;
    std::vector<int> exit_codes_;
};

class RecordingLauncher : public ProgramLauncher {
public:
    explicit RecordingLauncher(std::optional<std::string> failure = std::nullopt) : failure_(std::move(failure)) {}
    std::expected<void, std::string> launch(const ProgramImage& program) override {
        std::lock_guard<std::mutex> hold(mutex_);
        // Recorded before the failure is returned, so a failed start still counts as an attempt.
        launched_.push_back(program);
        if (failure_) return std::unexpected(*failure_);
        return {};
    }
    std::vector<ProgramImage> launched() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return launched_;
    }
    // Forgets the recorded starts only; a configured failure stays in force.
    void clear() {
        std::lock_guard<std::mutex> hold(mutex_);
        launched_.clear();
    }

private:
    std::optional<std::string> failure_;
    mutable std::mutex mutex_;
    std::vector<ProgramImage> launched_;
};

}  // namespace qel::testing

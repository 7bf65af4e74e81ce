#pragma once
// A private folder for files that live only as long as one piece of work.

#include <expected>
#include <filesystem>
#include <utility>

#include "platform/spooler.h"

namespace qel::platform {

// Made empty, readable by this user alone; removed with everything in it
// when destroyed.
class ScratchFolder {
public:
    static std::expected<ScratchFolder, SystemError> create();
    ScratchFolder(ScratchFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    ScratchFolder& operator=(ScratchFolder&&) = delete;
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder();

    const std::filesystem::path& path() const { return path_; }

private:
    explicit ScratchFolder(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

}  // namespace qel::platform

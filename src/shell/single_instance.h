#pragma once
// One program per data folder. The first start on a user's data folder keeps
// it for its whole run; a later start on the same folder asks the running
// program, over the session bus (GApplication's unique instance), to bring
// its window to the front, and ends. Where there is no session bus, or the
// running program is on another session's bus, a lock file in the data
// folder still keeps the second start from running beside the first.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/instance_lock.h"

typedef struct _GApplication GApplication;

namespace qel {

// Held by the first start for its whole run.
class DataFolderClaim {
public:
    DataFolderClaim(GApplication* application, std::optional<platform::InstanceLock> lock);
    DataFolderClaim(const DataFolderClaim&) = delete;
    DataFolderClaim& operator=(const DataFolderClaim&) = delete;
    ~DataFolderClaim();

    // `show` runs on the UI thread each time a later start asks for the window.
    void on_later_start(std::function<void()> show);

private:
    GApplication* application_;  // null without a session bus
    std::optional<platform::InstanceLock> lock_;
    std::function<void()> show_;
};

// What a later start found.
enum class LaterStart {
    window_shown,     // the running program was asked to show its window
    running_elsewhere,  // it runs, and could not be asked (no common bus)
};

// The bus name a program on `data_folder` takes: `identifier` and a digest
// of the folder, so that programs on other folders run side by side.
std::string application_id_for(std::string_view identifier, const std::filesystem::path& data_folder);

// Claims `data_folder` for this process, or says why a later start gives way.
// The lock file sits in that folder; a lock that cannot be made at all (a
// folder that cannot be written) does not stop the start.
std::expected<std::unique_ptr<DataFolderClaim>, LaterStart> claim_data_folder(std::string_view identifier,
                                                                               const std::filesystem::path& data_folder);

}  // namespace qel

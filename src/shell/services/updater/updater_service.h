#pragma once
// The updater service (namespace "updater"). The page drives every step; the
// native side never starts an update by itself.
//
//   "check"                 -> null, or {rid, version, currentVersion, date, body}
//                              when the endpoint offers a newer version; rid names
//                              the offered update among the page's resources
//   "download"              {rid, progressId?}: fetches the program file and keeps
//                              it only when its minisign signature verifies
//   "install"               {rid}: installs the kept, verified file, then restarts
//   "download_and_install"  {rid, progressId?}: both in one step
//
// With a progressId, the download's progress reaches the page as events
// "updater://download" with payload {id: progressId, event, data}: "Started"
// {contentLength} (null when unknown), "Progress" {chunkLength}, "Finished".

#include <expected>
#include <memory>
#include <string>

#include "platform/http_fetch.h"
#include "shell/services/process/program_restart.h"
#include "shell/shell_builder.h"

namespace qel {

inline constexpr const char* kUpdaterProgressEvent = "updater://download";

struct UpdaterServiceParts {
    std::shared_ptr<platform::HttpFetch> fetch;
    // The program file an install replaces, with the arguments of the restart
    // that follows it; or why it is unknown.
    std::expected<ProgramImage, std::string> program;
    std::shared_ptr<ProgramLauncher> launcher;
    platform::FetchLimits manifest_limits{1024 * 1024, std::chrono::seconds(30)};
    platform::FetchLimits download_limits{512ull * 1024 * 1024, std::chrono::seconds(60)};
    std::string platform_key;  // key of the manifest's "platforms" entry
};

// The service's calls must come from the thread that runs the default GLib
// main context (the UI thread): the transfers run there.
std::unique_ptr<ShellService> make_updater_service(UpdaterServiceParts parts);

}  // namespace qel

/*
 * Lets a page check for, download and install updates of the program. A check walks the configured
 * endpoints, and a newer release goes into the page's resource table as a PendingUpdate whose rid
 * the page hands back for the later steps. Each later step marks the update busy and holds it
 * through an UpdateStep until the call is answered. A download is fetched, verified on a worker
 * thread and kept in the PendingUpdate; install reads it from there, replaces the program file and
 * restarts. So a check must come first, and a download before an install.
 */
#include "shell/services/updater/updater_service.h"

#include <atomic>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "semver.h"
#include "shell/services/updater/minisign.h"
#include "shell/services/updater/program_install.h"
#include "shell/services/updater/update_manifest.h"
#include "shell/services/updater/verified_artifact.h"

namespace qel {
namespace {

using Json = nlohmann::json;

// The updater's settings ("endpoints", "pubkey") and the running version.
struct UpdaterConfig {
    std::vector<std::string> endpoints;
    minisign::PublicKey key;
    SemVer current;
    std::string current_text;
};

// Run for every handled command, so each one uses the settings it was called with; the first
// unusable setting ends it with a message. Endpoint entries that are not texts are skipped, but at
// least one must remain.
std::expected<UpdaterConfig, std::string> updater_config(const AppSettings& settings) {
    auto entry = settings.services.find("updater");
    if (entry == settings.services.end() || !entry->second.is_object())
        return std::unexpected("the updater has no settings");
    const Json& s = entry->second;
    UpdaterConfig config;
    if (auto endpoints = s.find("endpoints"); endpoints != s.end() && endpoints->is_array())
        for (const Json& e : *endpoints)
            if (e.is_string()) config.endpoints.push_back(e.get<std::string>());
    if (config.endpoints.empty()) return std::unexpected("the updater has no update endpoint");
    auto pubkey = s.find("pubkey");
    if (pubkey == s.end() || !pubkey->is_string()) return std::unexpected("the updater has no public key");
    auto key = minisign::public_key_from_base64(pubkey->get<std::string>());
    if (!key) return std::unexpected("the updater's public key is unusable: " + key.error());
    config.key = *key;
    auto current = SemVer::parse(settings.version);
    if (!current) return std::unexpected("the application's version \"" + settings.version + "\" is not a semantic version");
    config.current = std::move(*current);
    config.current_text = settings.version;
    return config;
}

// An update the check offered to the page, and its verified download once
// there is one. One download or install runs at a time.
class PendingUpdate : public PageResource {
public:
    explicit PendingUpdate(UpdateRelease r) : release(std::move(r)) {}
    // Does not change after construction, so workers read it without the mutex.
    const UpdateRelease release;

    // Test and set under one lock, so of two calls at once just one gets true. Each true must be
    // matched by an end(), or the update stays busy; UpdateStep sees to that.
    bool try_begin() {
        std::lock_guard<std::mutex> hold(mutex_);
        if (busy_) return false;
        busy_ = true;
        return true;
    }
    void end() {
        std::lock_guard<std::mutex> hold(mutex_);
        busy_ = false;
    }
    void keep(VerifiedArtifact artifact) {
        // Wrapped before the lock is taken, so the mutex covers just the pointer change. A reader
        // that already has the earlier pointer keeps its bytes alive.
        auto kept = std::make_shared<const VerifiedArtifact>(std::move(artifact));
        std::lock_guard<std::mutex> hold(mutex_);
        verified_ = std::move(kept);
    }
    std::shared_ptr<const VerifiedArtifact> verified() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return verified_;
    }

private:
    mutable std::mutex mutex_;
    bool busy_ = false;
    std::shared_ptr<const VerifiedArtifact> verified_;
};

// One running step (download or install) of an update, with the page's call
// that waits for it. The step ends before its answer goes out, so the page
// may take the next step as soon as it has the answer.
class UpdateStep {
public:
    // Takes over a busy mark that try_begin() has already set; the constructor does not set it.
    UpdateStep(std::shared_ptr<PendingUpdate> update, Reply reply)
        : update_(std::move(update)), reply_(std::move(reply)) {}
    UpdateStep(const UpdateStep&) = delete;
    UpdateStep& operator=(const UpdateStep&) = delete;
    ~UpdateStep() { reject("the update step ended without an answer"); }  // no effect once answered

    PendingUpdate& update() const { return *update_; }
    void resolve(const Json& value) {
        end();
        reply_.resolve(value);
    }
    void reject(const Json& error) {
        end();
        reply_.reject(error);
    }

private:
    void end() {
        // Only the first answer clears the busy mark. The page may have begun another step on this
        // update by the time the destructor runs, and a second end() would clear that step's mark.
        if (!ended_.exchange(true)) update_->end();
    }
    std::shared_ptr<PendingUpdate> update_;
    Reply reply_;
    std::atomic<bool> ended_{false};
};

// Runs `work` on a thread of its own; nothing unwinds out of it.
template <class Work>
void run_detached(std::shared_ptr<UpdateStep> step, Work work) {
    // The thread is detached, so `work` must own all it uses; the closures passed in hold shared
    // pointers or copies. The outer catch is for a thread that could not be created: `step` was
    // copied, not moved, so it can still be rejected.
    try {
        std::thread([step, work = std::move(work)]() mutable {
            try {
                work();
            } catch (const std::exception& e) {
                step->reject(std::string("the update failed: ") + e.what());
            } catch (...) {
                step->reject("the update failed");
            }
        }).detach();
    } catch (const std::system_error& e) {
        step->reject(std::string("the update cannot start a worker: ") + e.what());
    }
}

// Sends the download's progress to the page when it asked for it.
class ProgressEvents {
public:
    ProgressEvents(std::shared_ptr<AppHandle> app, Json id) : app_(std::move(app)), id_(std::move(id)) {}
    // A call without progressId has a null id and gets no events.
    void send(const char* event, const Json& data) const {
        if (!app_ || id_.is_null()) return;
        // The page's progress display is not worth failing the update for.
        (void)app_->emit(kUpdaterProgressEvent, {{"id", id_}, {"event", event}, {"data", data}});
    }

private:
    std::shared_ptr<AppHandle> app_;
    Json id_;
};

// The manifest search: each endpoint in turn until one serves a usable
// manifest.
struct ManifestSearch {
    std::shared_ptr<platform::HttpFetch> fetch;
    platform::FetchLimits limits;
    std::string platform_key;
    UpdaterConfig config;
    std::shared_ptr<ResourceTable> resources;
    Reply reply;
    std::size_t next = 0;
};

// Calls itself from the fetch callback after a failure. Each call uses up one endpoint, so with
// two that fail, `next` goes 0, 1, 2 and the third call rejects with the second one's error;
// earlier errors are dropped.
void search_next(std::shared_ptr<ManifestSearch> search, std::string last_error) {
    if (search->next >= search->config.endpoints.size()) {
        search->reply.reject("no update manifest could be read: " + last_error);
        return;
    }
    const std::string endpoint = search->config.endpoints[search->next++];
    search->fetch->get(endpoint, search->limits, {}, [search, endpoint](platform::FetchResult fetched) {
        if (!fetched) {
            search_next(search, endpoint + ": " + fetched.error());
            return;
        }
        const std::string_view text(reinterpret_cast<const char*>(fetched->data()), fetched->size());
        auto release = parse_update_manifest(text, search->platform_key);
        if (!release) {
            search_next(search, endpoint + ": " + release.error());
            return;
        }
        // The first usable manifest settles the search, even if a later endpoint offers more. When
        // running 0.21.0, a manifest with 0.21.0 or 0.20.9 answers null, and one with 0.21.1
        // becomes an offer.
        if (!(release->version > search->config.current)) {
            search->reply.resolve(nullptr);
            return;
        }
        Json offer = {{"version", release->version_text},
                      {"currentVersion", search->config.current_text},
                      {"date", release->pub_date ? Json(*release->pub_date) : Json(nullptr)},
                      {"body", release->notes ? Json(*release->notes) : Json(nullptr)}};
        // Comes after the fields are copied into the offer, because the release is moved away
        // here. The rid is what the page passes to download and install.
        offer["rid"] = search->resources->add(std::make_shared<PendingUpdate>(std::move(*release)));
        search->reply.resolve(offer);
    });
}

// Off the UI thread: disk writes and the restart.
void install(const UpdaterServiceParts& parts, UpdateStep& step, const std::shared_ptr<AppHandle>& app) {
    // Empty until a download of this update has verified. The shared pointer keeps the bytes alive
    // until the write is done.
    auto artifact = step.update().verified();
    if (!artifact) {
        step.reject("the update has not been downloaded and verified");
        return;
    }
    if (!parts.program) {
        step.reject("the update cannot be installed: " + parts.program.error());
        return;
    }
    if (auto replaced = replace_program_file(parts.program->path, *artifact); !replaced) {
        step.reject("the update could not be installed: " + replaced.error());
        return;
    }
    // From here on the file on disk is already the new one, so a failure says that the update is
    // installed, while this process goes on running the old program.
    if (!app || !parts.launcher) {
        step.reject("the update is installed; start the application again to use it");
        return;
    }
    if (auto restarted = restart_program(*parts.launcher, *parts.program, *app); !restarted) {
        step.reject("the update is installed, but the application could not restart: " + restarted.error());
        return;
    }
    step.resolve(nullptr);
}

// Reads the rid of a checked update from the arguments.
std::optional<ResourceTable::Id> rid_of(const Json* args) {
    if (!args || !args->is_object()) return std::nullopt;
    auto it = args->find("rid");
    if (it == args->end() || !it->is_number_integer()) return std::nullopt;
    const auto value = it->get<std::int64_t>();
    // Checked before the cast, so a number too large for an id cannot wrap round to the id of
    // another update.
    if (value < 0 || value > std::numeric_limits<ResourceTable::Id>::max()) return std::nullopt;
    return static_cast<ResourceTable::Id>(value);
}

class UpdaterService : public ShellService {
public:
    explicit UpdaterService(UpdaterServiceParts parts)
        : parts_(std::make_shared<const UpdaterServiceParts>(std::move(parts))) {}
    std::string_view name_space() const override { return "updater"; }

    bool handle(ServiceCall& service_call) override {
        const std::string_view command = service_call.command;
        // Other commands are turned down before the reply is touched. From here on each path
        // returns true, since errors go to the page through the reply.
        if (command != "check" && command != "download" && command != "install" && command != "download_and_install")
            return false;
        CommandCall& call = service_call.call;
        // Even install, which uses none of them, needs usable settings.
        auto config = updater_config(service_call.settings);
        if (!config) {
            call.reply.reject(config.error());
            return true;
        }
        if (!call.resources) {
            call.reply.reject("the updater cannot keep an update for this page");
            return true;
        }
        if (command == "check") {
            check(call, std::move(*config));
            return true;
        }
        const Json* args = call.args.json();
        const auto rid = rid_of(args);
        if (!rid) {
            call.reply.reject("the updater needs the rid of a checked update");
            return true;
        }
        auto update = call.resources->get<PendingUpdate>(*rid);
        if (!update) {
            call.reply.reject("no update has that rid; check for updates first");
            return true;
        }
        // rid_of succeeded, so `args` is a non-null object, as value() needs. A missing progressId
        // becomes null, which means no progress events.
        Json progress_id = args->value("progressId", Json());
        if (!progress_id.is_null() && !progress_id.is_string() && !progress_id.is_number_integer()) {
            call.reply.reject("progressId must be a text or an integer");
            return true;
        }
        // The last check before the step, so that no refusal above leaves the update marked busy.
        if (!update->try_begin()) {
            call.reply.reject("the update is already being downloaded or installed");
            return true;
        }
        // From here the step owns the busy mark and the answer: when its last holder lets go
        // without answering, the destructor rejects and frees the update.
        auto step = std::make_shared<UpdateStep>(update, call.reply);
        if (command == "install") {
            run_detached(step, [parts = parts_, step, app = call.app] { install(*parts, *step, app); });
            return true;
        }
        download(step, std::move(*config), ProgressEvents(call.app, progress_id), call.app,
                 command == "download_and_install");
        return true;
    }

private:
    void check(CommandCall& call, UpdaterConfig config) const {
        auto search = std::make_shared<ManifestSearch>(ManifestSearch{
            parts_->fetch, parts_->manifest_limits, parts_->platform_key, std::move(config), call.resources, call.reply});
        search_next(std::move(search), "");
    }

    // Fetches the program file; it is kept only once its signature verifies
    // (checked off the UI thread), and installed after that when asked.
    void download(std::shared_ptr<UpdateStep> step, UpdaterConfig config, ProgressEvents progress,
                  std::shared_ptr<AppHandle> app, bool then_install) {
        platform::FetchObserver observer;
        observer.started = [progress](std::optional<std::uint64_t> length) {
            progress.send("Started", {{"contentLength", length ? Json(*length) : Json(nullptr)}});
        };
        observer.received = [progress](std::size_t bytes) { progress.send("Progress", {{"chunkLength", bytes}}); };
        const UpdateRelease& release = step->update().release;
        // Only the key of the config is needed later. The callback holds `step`, so the update
        // stays alive and busy through the fetch.
        parts_->fetch->get(
            release.url, parts_->download_limits, std::move(observer),
            [parts = parts_, step, key = config.key, progress, app, then_install](platform::FetchResult fetched) {
                if (!fetched) {
                    step->reject("the update could not be downloaded: " + fetched.error());
                    return;
                }
                // Sent when the bytes have arrived but before they are verified, so "Finished"
                // does not mean that the update can be installed.
                progress.send("Finished", nullptr);
                run_detached(step, [parts, step, key, app, then_install,
                                     bytes = std::move(*fetched)]() mutable {
                    auto verified = verify_artifact(std::move(bytes), step->update().release.signature, key);
                    if (!verified) {
                        step->reject(verified.error());
                        return;
                    }
                    // Kept before install(), which reads the artifact back through verified(). It
                    // also stays when the install fails, so the page can ask for install again
                    // without a new download.
                    step->update().keep(std::move(*verified));
                    if (then_install) install(*parts, *step, app);
                    else step->resolve(nullptr);
                });
            });
    }

    // Shared and const: workers and fetch callbacks hold their own reference, which may outlive
    // the service.
    std::shared_ptr<const UpdaterServiceParts> parts_;
};

}  // namespace

std::unique_ptr<ShellService> make_updater_service(UpdaterServiceParts parts) {
    return std::make_unique<UpdaterService>(std::move(parts));
}

}  // namespace qel

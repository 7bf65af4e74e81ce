#include "shell/single_instance.h"

#include <gio/gio.h>

#include <cstdio>

namespace qel {

namespace {

constexpr const char* kLockFileName = "running.lock";
// Hex digits of the folder's digest in the bus name.
constexpr std::size_t kFolderDigestLength = 16;

struct GErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};

// Registers on the session bus; null when there is none to register on.
GApplication* register_on_bus(const std::string& id) {
    if (!g_application_id_is_valid(id.c_str())) return nullptr;
    GApplication* application = g_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    GError* raw = nullptr;
    const bool registered = g_application_register(application, nullptr, &raw);
    std::unique_ptr<GError, GErrorFree> error(raw);
    // Without a session bus GApplication registers as a program of its own.
    if (!registered || !g_application_get_dbus_connection(application)) {
        g_object_unref(application);
        return nullptr;
    }
    return application;
}

// How long the running program has to answer that it shows its window.
constexpr int kAnswerWithinMs = 5000;

// The object path GApplication exports for `id`.
std::string object_path_of(const std::string& id) {
    std::string path = "/" + id;
    for (char& c : path) {
        if (c == '.') c = '/';
        else if (c == '-') c = '_';
    }
    return path;
}

// Asks the program that owns the bus name to show its window, and waits for
// its answer: false when it did not answer (it ended a moment ago, or hangs).
bool ask_to_show(GApplication* application, const std::string& id) {
    GDBusConnection* bus = g_application_get_dbus_connection(application);
    if (!bus) return false;
    GVariantBuilder platform_data;
    g_variant_builder_init(&platform_data, G_VARIANT_TYPE("a{sv}"));
    GError* raw = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, id.c_str(), object_path_of(id).c_str(), "org.gtk.Application",
                                                  "Activate", g_variant_new("(a{sv})", &platform_data), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, kAnswerWithinMs, nullptr, &raw);
    std::unique_ptr<GError, GErrorFree> error(raw);
    if (reply) g_variant_unref(reply);
    return reply != nullptr;
}

}  // namespace

DataFolderClaim::DataFolderClaim(GApplication* application, std::optional<platform::InstanceLock> lock)
    : application_(application), lock_(std::move(lock)) {
    if (!application_) return;
    g_signal_connect(application_, "activate", G_CALLBACK(+[](GApplication*, gpointer data) {
                         auto* claim = static_cast<DataFolderClaim*>(data);
                         // Nothing may unwind into GLib.
                         try {
                             if (claim->show_) claim->show_();
                         } catch (...) {
                         }
                     }),
                     this);
}

DataFolderClaim::~DataFolderClaim() {
    if (application_) {
        g_signal_handlers_disconnect_by_data(application_, this);
        g_object_unref(application_);
    }
}

void DataFolderClaim::on_later_start(std::function<void()> show) { show_ = std::move(show); }

std::string application_id_for(std::string_view identifier, const std::filesystem::path& data_folder) {
    const std::string folder = std::filesystem::absolute(data_folder).lexically_normal().string();
    gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, folder.c_str(), static_cast<gssize>(folder.size()));
    std::string id = std::string(identifier) + ".data" + std::string(digest, kFolderDigestLength);
    g_free(digest);
    return id;
}

std::expected<std::unique_ptr<DataFolderClaim>, LaterStart> claim_data_folder(std::string_view identifier,
                                                                               const std::filesystem::path& data_folder) {
    const std::string id = application_id_for(identifier, data_folder);
    GApplication* application = register_on_bus(id);
    if (application && g_application_get_is_remote(application)) {
        const bool shown = ask_to_show(application, id);
        g_object_unref(application);
        if (shown) return std::unexpected(LaterStart::window_shown);
        // No answer: the lock file decides whether the data is free.
        application = nullptr;
    }
    auto lock = platform::InstanceLock::take(data_folder / kLockFileName);
    if (!lock && lock.error().failure == platform::InstanceLock::Failure::held_elsewhere) {
        if (application) g_object_unref(application);
        return std::unexpected(LaterStart::running_elsewhere);
    }
    if (!lock) std::fprintf(stderr, "the data folder cannot be locked, so a second start is not kept out: %s\n",
                            lock.error().message.c_str());
    std::optional<platform::InstanceLock> held;
    if (lock) held.emplace(std::move(*lock));
    return std::make_unique<DataFolderClaim>(application, std::move(held));
}

}  // namespace qel

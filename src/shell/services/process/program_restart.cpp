#include "shell/services/process/program_restart.h"

#include <glib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace qel {
namespace {

class SpawnLauncher : public ProgramLauncher {
public:
    std::expected<void, std::string> launch(const ProgramImage& program) override {
        if (program.arguments.empty()) return std::unexpected("the program has no argument vector");
        // The file to run first, then the vector the program sees.
        std::vector<char*> argv{const_cast<char*>(program.path.c_str())};
        for (const std::string& a : program.arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // Without a child pid GLib starts the program through an
        // intermediate child, so it is not ours to reap and outlives us; the
        // descriptors of this process are not inherited.
        GError* error = nullptr;
        const gboolean started =
            g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_FILE_AND_ARGV_ZERO, nullptr, nullptr, nullptr, &error);
        if (!started) {
            std::string reason = error ? error->message : "unknown error";
            g_clear_error(&error);
            return std::unexpected("cannot start " + program.path + ": " + reason);
        }
        return {};
    }
};

}  // namespace

std::expected<ProgramImage, std::string> running_program() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected("cannot resolve the program file: " + ec.message());
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    if (!cmdline) return std::unexpected("cannot read the program's arguments");
    const std::string raw{std::istreambuf_iterator<char>(cmdline), std::istreambuf_iterator<char>()};
    ProgramImage program{exe.string(), {}};
    // Arguments end with a NUL each.
    std::size_t start = 0;
    while (start < raw.size()) {
        std::size_t end = raw.find('\0', start);
        if (end == std::string::npos) end = raw.size();
        program.arguments.push_back(raw.substr(start, end - start));
        start = end + 1;
    }
    if (program.arguments.empty()) program.arguments.push_back(program.path);
    return program;
}

std::shared_ptr<ProgramLauncher> make_program_launcher() { return std::make_shared<SpawnLauncher>(); }

std::expected<void, std::string> restart_program(ProgramLauncher& launcher, const ProgramImage& program,
                                                 AppHandle& app) {
    if (auto launched = launcher.launch(program); !launched) return launched;
    return app.request_exit(0);
}

}  // namespace qel

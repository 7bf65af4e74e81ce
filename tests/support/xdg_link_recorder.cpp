/*
 * Turns the opening of a link or file into a record that a test can read. install() redirects the
 * environment to a new folder, then writes the script, the desktop entries that start it and the
 * mimeapps.list that makes them the defaults. Each start of the script leaves one file in
 * launches(); next_launch() polls there, decodes a file and deletes it, so a start is reported
 * once. These files are the only channel between the script's process and the test.
 */
#include "xdg_link_recorder.h"

#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <thread>

namespace qel::testing_support {
namespace {

namespace fs = std::filesystem;

bool write_text(const fs::path& path, const std::string& text) {
    std::error_code error;
    // The error is not looked at: without the folder the stream fails to open, and the flush below
    // reports that.
    fs::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out.flush());
}

}  // namespace

std::expected<std::unique_ptr<XdgLinkRecorder>, std::string> XdgLinkRecorder::install(
    const std::vector<std::string>& file_types) {
    char pattern[] = "/tmp/qel-xdg-XXXXXX";
    if (!mkdtemp(pattern)) return std::unexpected("no temporary folder for the XDG environment");
    // From here the recorder owns the folder, so the later error return also deletes it through
    // the destructor.
    std::unique_ptr<XdgLinkRecorder> recorder(new XdgLinkRecorder(fs::canonical(pattern)));
    const fs::path& root = recorder->root_;
    const fs::path data = root / "data", config = recorder->config_home();

    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    unsetenv("XDG_CURRENT_DESKTOP");
    // No session bus: GIO then starts the handler itself and never
    // autolaunches a bus daemon.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root / "no-bus").native()).c_str(), 1);

    std::error_code error;
    fs::create_directories(recorder->launches(), error);
    const fs::path script = root / "record-launch";
    // printf repeats its format for each argument. The file is written under a dot name and
    // renamed when complete, so a reader never meets half a record; the shell's process id keeps
    // simultaneous starts apart.
    bool written = write_text(script,
                              "#!/bin/sh\n"
                              "# One file per start, holding each argument followed by a NUL byte.\n"
                              "out='" + recorder->launches().native() + "'\n"
                              "printf '%s\\0' \"$@\" > \"$out/.$$\" && mv \"$out/.$$\" \"$out/$$\"\n");
    // The desktop entries run the script directly, so it needs the execute permission.
    fs::permissions(script, fs::perms::owner_all, error);
    written = written && !error;

    std::string defaults = "[Default Applications]\nx-scheme-handler/https=qel-test-links.desktop\n";
    written = written && write_text(data / "applications/qel-test-links.desktop",
                                    "[Desktop Entry]\nType=Application\nName=Link recorder\nNoDisplay=true\n"
                                    "Exec=" + script.native() + " %u\nMimeType=x-scheme-handler/https;\n");
    if (!file_types.empty()) {
        std::string types;
        for (const auto& type : file_types) {
            // For "text/plain" this adds "text/plain;" to the entry's type list and
            // "text/plain=qel-test-files.desktop" to the defaults.
            types += type + ";";
            defaults += type + "=qel-test-files.desktop\n";
        }
        // %f passes a local path, where %u in the link entry passes the address.
        written = written && write_text(data / "applications/qel-test-files.desktop",
                                        "[Desktop Entry]\nType=Application\nName=File recorder\nNoDisplay=true\n"
                                        "Exec=" + script.native() + " %f\nMimeType=" + types + "\n");
    }
    written = written && write_text(config / "mimeapps.list", defaults);
    if (!written) return std::unexpected("the XDG environment could not be written below " + root.native());
    return recorder;
}

XdgLinkRecorder::~XdgLinkRecorder() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

std::optional<std::vector<std::string>> XdgLinkRecorder::next_launch() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        // The directory has no set order, so when several starts are waiting, any of them may be
        // returned first.
        for (const auto& entry : fs::directory_iterator(launches())) {
            // A name starting with "." is a start still being written.
            if (entry.path().filename().native().starts_with(".")) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            in.close();
            fs::remove(entry.path());
            std::vector<std::string> args;
            std::istringstream parts(all);
            // Each NUL ends an argument: "a\0\0b\0" gives "a", an empty argument and "b", with
            // nothing extra after the last NUL.
            for (std::string arg; std::getline(parts, arg, '\0');) args.push_back(arg);
            return args;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

}  // namespace qel::testing_support

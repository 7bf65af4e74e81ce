#pragma once
// A private desktop environment for tests that hand links to the desktop: a
// temporary folder holds the XDG data and configuration directories, and in
// them a small recording script is the default handler for https links (and,
// when asked, for some file types). Each start of the script leaves the
// arguments it was given, so a test reads back exactly what the desktop was
// asked to open. Needs no display and no session bus.
//
// GLib reads the XDG variables once per process: install the recorder before
// anything in the program asks GLib for a folder or an application, once per
// test program.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qel::testing_support {

class XdgLinkRecorder {
public:
    // Points the XDG variables of this process at a new temporary folder.
    // `file_types` are MIME types (such as "text/plain" or "inode/directory")
    // whose files and folders the script also opens, given as paths.
    static std::expected<std::unique_ptr<XdgLinkRecorder>, std::string> install(
        const std::vector<std::string>& file_types = {});
    ~XdgLinkRecorder();  // removes the folder
    XdgLinkRecorder(const XdgLinkRecorder&) = delete;
    XdgLinkRecorder& operator=(const XdgLinkRecorder&) = delete;

    const std::filesystem::path& root() const { return root_; }
    // $XDG_CONFIG_HOME, for further settings such as user-dirs.dirs.
    std::filesystem::path config_home() const { return root_ / "config"; }

    // The arguments of the script's next start, waiting up to 30 seconds for
    // it; nothing when it was not started.
    std::optional<std::vector<std::string>> next_launch() const;

private:
    explicit XdgLinkRecorder(std::filesystem::path root) : root_(std::move(root)) {}
    std::filesystem::path launches() const { return root_ / "launches"; }

    std::filesystem::path root_;
};

}  // namespace qel::testing_support

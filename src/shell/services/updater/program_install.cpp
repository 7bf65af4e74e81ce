#include "shell/services/updater/program_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/unique_fd.h"

namespace qel {
namespace {

std::string system_error_text(const std::string& what) { return what + ": " + std::strerror(errno); }

// Removes the temporary file unless it has been renamed into place.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    const std::string& path() const { return path_; }
    void keep() { path_.clear(); }

private:
    std::string path_;
};

bool write_all(int fd, const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

std::expected<void, std::string> replace_program_file(const std::filesystem::path& target,
                                                      const VerifiedArtifact& artifact) {
    struct stat old_file{};
    if (::lstat(target.c_str(), &old_file) != 0) return std::unexpected(system_error_text("cannot read " + target.string()));
    if (!S_ISREG(old_file.st_mode)) return std::unexpected(target.string() + " is not a regular file");

    std::filesystem::path folder = target.parent_path();
    if (folder.empty()) folder = ".";
    std::string name_template = (folder / ("." + target.filename().string() + ".update-XXXXXX")).string();
    const int fd = ::mkostemp(name_template.data(), O_CLOEXEC);
    if (fd < 0) return std::unexpected(system_error_text("cannot write beside " + target.string()));
    platform::UniqueFd file(fd);
    TemporaryFile temporary(name_template);

    if (!write_all(file.get(), artifact.bytes()))
        return std::unexpected(system_error_text("cannot write " + temporary.path()));
    if (::fchmod(file.get(), old_file.st_mode & 07777) != 0)
        return std::unexpected(system_error_text("cannot set the permissions of " + temporary.path()));
    if (::fsync(file.get()) != 0) return std::unexpected(system_error_text("cannot flush " + temporary.path()));
    if (!file.close()) return std::unexpected(system_error_text("cannot write " + temporary.path()));
    if (::rename(temporary.path().c_str(), target.c_str()) != 0)
        return std::unexpected(system_error_text("cannot replace " + target.string()));
    temporary.keep();

    // The rename itself reaches the disk with the folder.
    platform::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
    return {};
}

}  // namespace qel

#include "platform/linux/folder_root_linux.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "platform/linux/file_status_linux.h"
#include "support/path_names.h"

namespace qel::platform {
namespace {

// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

// Cleared once the kernel says it has no openat2 (ENOSYS) or not this form
// of it (E2BIG): neither changes while the process runs. Any other refusal,
// EPERM above all, may belong to the one file (a file the user may not
// write, an immutable one) as much as to a filter, so it sends only that
// call to the walk.
std::atomic<bool> kernel_has_openat2{true};

// The names of `path` to walk: "." names the folder it stands in and is left
// out; ".." is kept for the walk to take back.
std::deque<std::string> names_of(std::string_view path) {
    std::deque<std::string> names;
    for (std::string_view name : path_names(path))
        if (name != ".") names.emplace_back(name);
    return names;
}

// The names of an absolute link target below `folder` (both taken as they
// are written), or nothing when the target is not inside it.
std::optional<std::deque<std::string>> names_below_one(const std::string& folder, std::string_view target) {
    std::deque<std::string> folder_names = names_of(folder);
    std::deque<std::string> target_names = names_of(target);
    if (target_names.size() < folder_names.size()) return std::nullopt;
    for (std::size_t i = 0; i < folder_names.size(); ++i)
        if (folder_names[i] != target_names[i]) return std::nullopt;
    target_names.erase(target_names.begin(), target_names.begin() + static_cast<std::ptrdiff_t>(folder_names.size()));
    return target_names;
}

// A link may name the folder by its configured path or by its real one.
std::optional<std::deque<std::string>> names_below(const std::string& configured, const std::string& real,
                                                   std::string_view target) {
    if (auto inside = names_below_one(real, target)) return inside;
    return names_below_one(configured, target);
}

// A link met on the way, read: the names its target leads to, and whether
// they start at the folder itself (an absolute target, which must name a
// place inside the folder: EXDEV otherwise) or in the folder that holds the
// link.
struct LinkStep {
    bool from_folder = false;
    std::deque<std::string> names;
};

std::expected<LinkStep, int> link_step(const FolderRoot::State& root, int dir, const std::string& name) {
    auto target = read_link_at(dir, name);
    if (!target) return std::unexpected(target.error());
    if (!target->starts_with('/')) return LinkStep{false, names_of(*target)};
    auto inside = names_below(root.configured_path, root.real_path, *target);
    if (!inside) return std::unexpected(EXDEV);
    return LinkStep{true, std::move(*inside)};
}

// `names` joined after taking each ".." away with the name before it;
// nothing when a ".." would climb above the start.
std::optional<std::string> join_within(const std::deque<std::string>& names) {
    std::vector<std::string_view> kept;
    for (const std::string& name : names) {
        if (name == "..") {
            if (kept.empty()) return std::nullopt;
            kept.pop_back();
        } else {
            kept.push_back(name);
        }
    }
    std::string out;
    for (std::string_view name : kept) {
        if (!out.empty()) out += '/';
        out += name;
    }
    return out;
}

long call_openat2(int dir, const char* path, int flags, mode_t mode) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags) | O_CLOEXEC;
    how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    return syscall(SYS_openat2, dir, path, &how, sizeof how);
}

}  // namespace

std::expected<std::string, int> read_link_at(int dir, const std::string& name) {
    std::vector<char> buffer(256);
    for (;;) {
        ssize_t n = readlinkat(dir, name.c_str(), buffer.data(), buffer.size());
        if (n < 0) return std::unexpected(errno);
        if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(n));
        if (buffer.size() >= PATH_MAX * 2) return std::unexpected(ENAMETOOLONG);
        buffer.resize(buffer.size() * 2);
    }
}

std::expected<FolderRoot, int> FolderRoot::open(const std::string& folder, Resolution resolution) {
    // The folder's own path is the user's configuration and may hold links.
    UniqueFd fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return std::unexpected(errno);
    std::unique_ptr<char, decltype(&std::free)> real(realpath(folder.c_str(), nullptr), &std::free);
    if (!real) return std::unexpected(errno);
    return FolderRoot(std::make_unique<State>(State{std::move(fd), folder, real.get(), resolution}));
}

FolderRoot::FolderRoot(std::unique_ptr<State> state) : state_(std::move(state)) {}
FolderRoot::FolderRoot(FolderRoot&&) noexcept = default;
FolderRoot& FolderRoot::operator=(FolderRoot&&) noexcept = default;
FolderRoot::~FolderRoot() = default;

const std::string& FolderRoot::real_path() const { return state_->real_path; }

std::expected<void, int> FolderRoot::reach(std::string_view below) const {
    auto opened = state_->open_beneath(below, O_PATH);
    if (!opened) return std::unexpected(opened.error());
    return {};
}

std::expected<OpenFile, int> FolderRoot::open_file(std::string_view below, const FileOpening& how) const {
    const bool writing = how.write || how.append;
    int flags = writing ? (how.read ? O_RDWR : O_WRONLY) : O_RDONLY;
    if (how.append) flags |= O_APPEND;
    if (how.truncate) flags |= O_TRUNC;
    if (how.create || how.create_new) flags |= O_CREAT;
    if (how.create_new) flags |= O_EXCL;
    auto opened = state_->open_beneath(below, flags, static_cast<mode_t>(how.mode));
    if (!opened) return std::unexpected(opened.error());
    return OpenFile(std::move(*opened));
}

std::expected<FileStatus, int> FolderRoot::status(std::string_view below, bool follow_last_link) const {
    struct stat info {};
    if (follow_last_link || below.empty()) {
        auto opened = state_->open_beneath(below, O_PATH);
        if (!opened) return std::unexpected(opened.error());
        if (::fstat(opened->get(), &info) != 0) return std::unexpected(errno);
        return file_status_of(info);
    }
    auto parent = state_->parent_of(below);
    if (!parent) return std::unexpected(parent.error());
    if (fstatat(parent->folder.get(), parent->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return std::unexpected(errno);
    return file_status_of(info);
}

std::expected<std::string, int> FolderRoot::place_for_file(std::string_view below) const {
    auto parent = state_->parent_of(below);
    if (!parent) return std::unexpected(parent.error());
    struct stat last {};
    if (fstatat(parent->folder.get(), parent->name.c_str(), &last, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(last.st_mode))
        return std::unexpected(ELOOP);
    // The real path of the folder that was opened beneath this one.
    char real[PATH_MAX + 1];
    const std::string fd_link = "/proc/self/fd/" + std::to_string(parent->folder.get());
    const ssize_t length = readlink(fd_link.c_str(), real, PATH_MAX);
    if (length <= 0) return std::unexpected(length < 0 ? errno : ENOENT);
    std::string place(real, static_cast<std::size_t>(length));
    if (place != "/") place += '/';
    return place + parent->name;
}

std::expected<UniqueFd, int> FolderRoot::State::open_beneath(std::string_view below, int flags, mode_t mode) const {
    if (resolution == Resolution::kernel_first && kernel_has_openat2.load()) {
        const std::string path = below.empty() ? std::string(".") : std::string(below);
        const long opened = call_openat2(fd.get(), path.c_str(), flags, mode);
        if (opened >= 0) return UniqueFd(static_cast<int>(opened));
        const int error = errno;
        if (error == ENOSYS || error == E2BIG) kernel_has_openat2.store(false);
        else if (error != EPERM && error != EXDEV && error != EAGAIN) return std::unexpected(error);
        // EXDEV: the path climbs out, or passes an absolute link, which the
        // kernel refuses beneath a folder even when it leads back inside; the
        // walk tells the two apart. EAGAIN: a rename raced the lookup. EPERM:
        // the walk meets a real refusal again, and gets past a filter.
    }
    return walk_beneath(below, flags, mode);
}

std::expected<UniqueFd, int> FolderRoot::State::walk_beneath(std::string_view below, int flags, mode_t mode) const {
    // The folders walked so far, the start first; ".." steps back along them
    // and never past the start.
    std::vector<UniqueFd> walked;
    walked.emplace_back(fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!walked.back().valid()) return std::unexpected(errno);
    std::deque<std::string> todo = names_of(below);
    int links = 0;
    while (!todo.empty()) {
        std::string name = std::move(todo.front());
        todo.pop_front();
        if (name == "..") {
            if (walked.size() == 1) return std::unexpected(EXDEV);
            walked.pop_back();
            continue;
        }
        const int here = walked.back().get();
        struct stat info {};
        if (fstatat(here, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
            if (++links > kMaxLinks) return std::unexpected(ELOOP);
            auto step = link_step(*this, here, name);
            if (!step) return std::unexpected(step.error());
            if (step->from_folder) walked.resize(1);
            todo.insert(todo.begin(), std::make_move_iterator(step->names.begin()),
                        std::make_move_iterator(step->names.end()));
            continue;
        }
        if (!todo.empty()) {
            // A folder on the way. O_NOFOLLOW: should the name have become a
            // link since it was looked at, the open fails instead of following.
            UniqueFd next(openat(here, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!next.valid()) return std::unexpected(errno);
            walked.push_back(std::move(next));
            continue;
        }
        UniqueFd last(openat(here, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!last.valid()) return std::unexpected(errno);
        return last;
    }
    UniqueFd self(openat(walked.back().get(), ".", flags | O_CLOEXEC, mode));
    if (!self.valid()) return std::unexpected(errno);
    return self;
}

std::expected<FolderRoot::State::Parent, int> FolderRoot::State::parent_of(std::string_view below) const {
    if (below.empty()) return std::unexpected(EINVAL);
    const std::size_t slash = below.rfind('/');
    const std::string_view folder = slash == std::string_view::npos ? std::string_view() : below.substr(0, slash);
    std::string name(slash == std::string_view::npos ? below : below.substr(slash + 1));
    if (name.empty() || name == "." || name == "..") return std::unexpected(EINVAL);
    auto opened = open_beneath(folder, O_PATH | O_DIRECTORY);
    if (!opened) return std::unexpected(opened.error());
    return Parent{std::move(*opened), std::move(name)};
}

std::expected<std::string, int> FolderRoot::State::follow_last_links(std::string_view below) const {
    std::string current(below);
    for (int links = 0;; ++links) {
        if (current.empty()) return current;
        auto parent = parent_of(current);
        if (!parent) return std::unexpected(parent.error());
        struct stat info {};
        if (fstatat(parent->folder.get(), parent->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) return current;
            return std::unexpected(errno);
        }
        if (!S_ISLNK(info.st_mode)) return current;
        if (links >= kMaxLinks) return std::unexpected(ELOOP);
        auto step = link_step(*this, parent->folder.get(), parent->name);
        if (!step) return std::unexpected(step.error());
        std::deque<std::string> names;
        if (step->from_folder) {
            names = std::move(step->names);
        } else {
            names = names_of(current);
            names.pop_back();
            for (std::string& name : step->names) names.push_back(std::move(name));
        }
        auto joined = join_within(names);
        if (!joined) return std::unexpected(EXDEV);
        current = std::move(*joined);
    }
}

}  // namespace qel::platform

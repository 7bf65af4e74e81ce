// FolderRoot on Windows. Every path below the folder is opened name by name,
// each name relative to the handle of the folder before it (NtCreateFile
// with a root directory), so that nothing can be swapped in on the way.
// Reparse points (symbolic links, junctions, mount points) are never
// followed below the folder: a link or a junction cannot lead out, and ".."
// is refused. The folder's own path may hold links: it is the user's
// configuration.
#include "platform/folder_root.h"

#include <windows.h>
#include <winternl.h>
#include <fcntl.h>

#include <cerrno>
#include <vector>

#include "platform/windows/file_errors.h"
#include "platform/windows/file_handles.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/wide_text.h"
#include "support/path_names.h"

namespace qel::platform {

using windows::UniqueHandle;

struct FolderRoot::State {
    UniqueHandle folder;
    std::string real_path;
};

namespace {

int last_errno() { return windows::errno_from_win32(::GetLastError()); }

constexpr ULONG kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr ACCESS_MASK kFolderAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

// The names of `below`, "." and empty names dropped. ".." is refused
// (EXDEV: it would lead above), as are names Windows reads as more than a
// name: a backslash, a drive or stream colon.
std::expected<std::vector<std::wstring>, int> names_of(std::string_view below) {
    std::vector<std::wstring> names;
    for (const std::string_view name : path_names(below)) {
        if (name == ".") continue;
        if (name == "..") return std::unexpected(EXDEV);
        if (name.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos) return std::unexpected(EINVAL);
        std::wstring wide = windows::wide_from_utf8(name);
        if (wide.empty()) return std::unexpected(EINVAL);
        names.push_back(std::move(wide));
    }
    return names;
}

struct Opening {
    ACCESS_MASK access = kFolderAccess;
    ULONG disposition = FILE_OPEN;
    ULONG options = FILE_DIRECTORY_FILE;
    bool allow_link = false;  // open a reparse point as itself rather than refusing it
};

// The name `name` in the folder `parent`, for the NT calls. `text` must
// outlive the attributes.
OBJECT_ATTRIBUTES name_in(HANDLE parent, const std::wstring& name, UNICODE_STRING& text) {
    text.Buffer = const_cast<wchar_t*>(name.c_str());
    text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    OBJECT_ATTRIBUTES attributes{};
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, parent, nullptr);
    return attributes;
}

// The full path of what a handle names, without the "\\?\" prefix.
std::expected<std::wstring, int> final_path(HANDLE handle) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) return std::unexpected(last_errno());
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(length + 1);
    }
    if (path.starts_with(L"\\\\?\\UNC\\")) return L"\\\\" + path.substr(8);
    if (path.starts_with(L"\\\\?\\")) return path.substr(4);
    return path;
}

// Whether `opened`, opened as `name` in `parent`, is somewhere else than
// there: the name was a link that the system followed. Windows reports a
// reparse point on the handle itself; wine follows a Unix symbolic link
// without saying so, and only the path of what was opened tells.
bool leads_elsewhere(HANDLE parent, HANDLE opened, const std::wstring& name) {
    auto folder = final_path(parent);
    auto found = final_path(opened);
    if (!folder || !found) return true;
    std::wstring expected = *folder;
    if (!expected.ends_with(L'\\')) expected += L'\\';
    expected += name;
    return ::CompareStringOrdinal(expected.c_str(), static_cast<int>(expected.size()), found->c_str(),
                                  static_cast<int>(found->size()), TRUE) != CSTR_EQUAL;
}

// `name` in the folder `parent`, never through a reparse point.
std::expected<UniqueHandle, int> open_in(HANDLE parent, const std::wstring& name, const Opening& how) {
    UNICODE_STRING text{};
    OBJECT_ATTRIBUTES attributes = name_in(parent, name, text);
    IO_STATUS_BLOCK io{};
    HANDLE handle = nullptr;
    const NTSTATUS status =
        ::NtCreateFile(&handle, how.access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL, kShareAll,
                       how.disposition, how.options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (status < 0) return std::unexpected(windows::errno_from_status(status));
    UniqueHandle opened(handle);
    if (!how.allow_link) {
        FILE_ATTRIBUTE_TAG_INFO tag{};
        if (!::GetFileInformationByHandleEx(opened.get(), FileAttributeTagInfo, &tag, sizeof tag))
            return std::unexpected(windows::errno_from_win32(::GetLastError()));
        if (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return std::unexpected(ELOOP);
        if (leads_elsewhere(parent, opened.get(), name)) return std::unexpected(ELOOP);
    }
    return opened;
}

std::expected<UniqueHandle, int> duplicate(HANDLE handle) {
    HANDLE copy = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), handle, ::GetCurrentProcess(), &copy, 0, FALSE,
                           DUPLICATE_SAME_ACCESS))
        return std::unexpected(windows::errno_from_win32(::GetLastError()));
    return UniqueHandle(copy);
}

struct Parent {
    UniqueHandle folder;
    std::wstring name;
};

// The folder that holds the last name of `below`, opened name by name.
std::expected<Parent, int> parent_of(const FolderRoot::State& state, std::string_view below) {
    auto names = names_of(below);
    if (!names) return std::unexpected(names.error());
    if (names->empty()) return std::unexpected(EINVAL);  // the folder itself has no parent here
    auto folder = duplicate(state.folder.get());
    if (!folder) return std::unexpected(folder.error());
    for (std::size_t i = 0; i + 1 < names->size(); ++i) {
        auto next = open_in(folder->get(), (*names)[i], Opening{});
        if (!next) return std::unexpected(next.error());
        *folder = std::move(*next);
    }
    return Parent{std::move(*folder), std::move(names->back())};
}

// What `below` names, opened as `how` says; the folder itself for "".
std::expected<UniqueHandle, int> open_below(const FolderRoot::State& state, std::string_view below,
                                            const Opening& how) {
    auto names = names_of(below);
    if (!names) return std::unexpected(names.error());
    if (names->empty()) return duplicate(state.folder.get());
    auto parent = parent_of(state, below);
    if (!parent) return std::unexpected(parent.error());
    return open_in(parent->folder.get(), parent->name, how);
}

std::expected<void, int> done_or(int error) {
    if (error != 0) return std::unexpected(error);
    return {};
}

// Gives the open file `file` the name `name` in the folder `folder`.
int rename_handle(HANDLE file, HANDLE folder, const std::wstring& name, bool replace) {
    std::vector<std::byte> buffer(sizeof(FILE_RENAME_INFORMATION) + name.size() * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
    rename->ReplaceIfExists = replace;
    rename->RootDirectory = folder;
    rename->FileNameLength = static_cast<ULONG>(name.size() * sizeof(wchar_t));
    std::copy(name.begin(), name.end(), rename->FileName);
    IO_STATUS_BLOCK io{};
    const NTSTATUS status = ::NtSetInformationFile(file, &io, rename, static_cast<ULONG>(buffer.size()),
                                                   static_cast<FILE_INFORMATION_CLASS>(10));  // FileRenameInformation
    return status < 0 ? windows::errno_from_status(status) : 0;
}

int mark_for_deletion(HANDLE handle) {
    FILE_DISPOSITION_INFO disposition{TRUE};
    return ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) ? 0
                                                                                                        : last_errno();
}

std::expected<std::vector<FolderEntry>, int> entries_of(HANDLE folder) {
    std::vector<FolderEntry> entries;
    std::vector<std::byte> buffer(64 * 1024);
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    while (::GetFileInformationByHandleEx(folder, kind, buffer.data(), static_cast<DWORD>(buffer.size()))) {
        kind = FileIdBothDirectoryInfo;
        for (auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data());;
             entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(reinterpret_cast<const std::byte*>(entry) +
                                                                    entry->NextEntryOffset)) {
            const std::wstring_view name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") {
                const DWORD attributes = entry->FileAttributes;
                const FileKind kind_of = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? FileKind::link
                                         : (attributes & FILE_ATTRIBUTE_DIRECTORY)   ? FileKind::folder
                                                                                     : FileKind::file;
                entries.push_back({windows::utf8_from_wide(name), kind_of});
            }
            if (entry->NextEntryOffset == 0) break;
        }
    }
    if (::GetLastError() != ERROR_NO_MORE_FILES) return std::unexpected(last_errno());
    return entries;
}

// Removes the folder's content, then marks it for deletion; links inside
// are removed themselves, never followed.
int remove_tree(HANDLE folder) {
    auto entries = entries_of(folder);
    if (!entries) return entries.error();
    for (const FolderEntry& entry : *entries) {
        const bool is_folder = entry.kind == FileKind::folder;
        auto child = open_in(folder, windows::wide_from_utf8(entry.name),
                             Opening{DELETE | FILE_READ_ATTRIBUTES | (is_folder ? kFolderAccess : 0), FILE_OPEN,
                                     is_folder ? FILE_DIRECTORY_FILE : 0u, true});
        if (!child) return child.error();
        if (is_folder) {
            if (int error = remove_tree(child->get()); error != 0) return error;
        } else if (int error = mark_for_deletion(child->get()); error != 0) {
            return error;
        }
    }
    return mark_for_deletion(folder);
}

}  // namespace

std::expected<FolderRoot, int> FolderRoot::open(const std::string& folder, Resolution) {
    const std::wstring wide = windows::wide_from_utf8(folder);
    if (wide.empty()) return std::unexpected(ENOENT);
    UniqueHandle handle(::CreateFileW(wide.c_str(), kFolderAccess, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle) return std::unexpected(last_errno());
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle.get(), &info)) return std::unexpected(last_errno());
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return std::unexpected(ENOTDIR);
    auto real = final_path(handle.get());
    if (!real) return std::unexpected(real.error());
    return FolderRoot(std::make_unique<State>(State{std::move(handle), windows::utf8_from_wide(*real)}));
}

FolderRoot::FolderRoot(std::unique_ptr<State> state) : state_(std::move(state)) {}
FolderRoot::FolderRoot(FolderRoot&&) noexcept = default;
FolderRoot& FolderRoot::operator=(FolderRoot&&) noexcept = default;
FolderRoot::~FolderRoot() = default;

const std::string& FolderRoot::real_path() const { return state_->real_path; }

std::expected<void, int> FolderRoot::reach(std::string_view below) const {
    auto opened = open_below(*state_, below, Opening{FILE_READ_ATTRIBUTES, FILE_OPEN, 0});
    if (!opened) return std::unexpected(opened.error());
    return {};
}

std::expected<OpenFile, int> FolderRoot::open_file(std::string_view below, const FileOpening& how) const {
    Opening opening{0, FILE_OPEN, FILE_NON_DIRECTORY_FILE};
    const bool writing = how.write || how.append;
    if (how.read || !writing) opening.access |= FILE_GENERIC_READ;
    // Appending writes only at the end: no right to write elsewhere.
    if (how.append) opening.access |= FILE_APPEND_DATA | FILE_WRITE_ATTRIBUTES;
    else if (how.write) opening.access |= FILE_GENERIC_WRITE;
    if (how.create_new) opening.disposition = FILE_CREATE;
    else if (how.create) opening.disposition = how.truncate ? FILE_OVERWRITE_IF : FILE_OPEN_IF;
    else if (how.truncate) opening.disposition = FILE_OVERWRITE;
    auto names = names_of(below);
    if (!names) return std::unexpected(names.error());
    if (names->empty()) return std::unexpected(EISDIR);
    auto opened = open_below(*state_, below, opening);
    if (!opened) return std::unexpected(opened.error());
    const int flags = (writing ? (how.read ? _O_RDWR : _O_WRONLY) : _O_RDONLY) | (how.append ? _O_APPEND : 0) | _O_BINARY;
    HANDLE handle = opened->get();
    opened->reset_without_closing();
    auto fd = windows::descriptor_of(handle, flags);
    if (!fd) return std::unexpected(fd.error());
    return OpenFile(std::move(*fd));
}

std::expected<FileStatus, int> FolderRoot::status(std::string_view below, bool follow_last_link) const {
    // A link below the folder is never followed: described itself when
    // asked so, refused when its target is asked for.
    auto opened = open_below(*state_, below, Opening{FILE_READ_ATTRIBUTES, FILE_OPEN, 0, !follow_last_link});
    if (!opened) return std::unexpected(opened.error());
    auto status = windows::status_of(opened->get());
    if (status && !follow_last_link && status->kind != FileKind::link) {
        if (auto parent = parent_of(*state_, below); parent && leads_elsewhere(parent->folder.get(), opened->get(), parent->name))
            status->kind = FileKind::link;
    }
    return status;
}

std::expected<std::vector<FolderEntry>, int> FolderRoot::list(std::string_view below) const {
    auto opened = open_below(*state_, below, Opening{});
    if (!opened) return std::unexpected(opened.error());
    return entries_of(opened->get());
}

std::expected<void, int> FolderRoot::make_folder(std::string_view below, std::uint32_t, bool parents) const {
    auto names = names_of(below);
    if (!names) return std::unexpected(names.error());
    if (names->empty()) return std::unexpected(EEXIST);
    auto folder = duplicate(state_->folder.get());
    if (!folder) return std::unexpected(folder.error());
    for (std::size_t i = 0; i < names->size(); ++i) {
        const bool last = i + 1 == names->size();
        if (!last && !parents) {
            auto next = open_in(folder->get(), (*names)[i], Opening{});
            if (!next) return std::unexpected(next.error());
            *folder = std::move(*next);
            continue;
        }
        // With `parents` an existing folder is fine; the last name must be
        // new otherwise.
        auto made = open_in(folder->get(), (*names)[i],
                            Opening{kFolderAccess, static_cast<ULONG>(parents ? FILE_OPEN_IF : FILE_CREATE), FILE_DIRECTORY_FILE});
        if (!made) return std::unexpected(made.error());
        *folder = std::move(*made);
    }
    return {};
}

std::expected<void, int> FolderRoot::remove(std::string_view below, bool recursive) const {
    auto parent = parent_of(*state_, below);
    if (!parent) return std::unexpected(parent.error());
    auto target = open_in(parent->folder.get(), parent->name, Opening{DELETE | FILE_READ_ATTRIBUTES, FILE_OPEN, 0, true});
    if (!target) return std::unexpected(target.error());
    auto status = windows::status_of(target->get());
    if (!status) return std::unexpected(status.error());
    // A link goes itself, whatever it leads to; a name that the system
    // followed elsewhere without handing over the link is left alone.
    if (status->kind != FileKind::link && leads_elsewhere(parent->folder.get(), target->get(), parent->name))
        return std::unexpected(ELOOP);
    if (status->kind != FileKind::folder) return done_or(mark_for_deletion(target->get()));
    auto folder = open_in(parent->folder.get(), parent->name,
                          Opening{DELETE | kFolderAccess, FILE_OPEN, FILE_DIRECTORY_FILE});
    if (!folder) return std::unexpected(folder.error());
    target->reset();
    if (recursive) return done_or(remove_tree(folder->get()));
    auto entries = entries_of(folder->get());
    if (!entries) return std::unexpected(entries.error());
    if (!entries->empty()) return std::unexpected(ENOTEMPTY);
    return done_or(mark_for_deletion(folder->get()));
}

std::expected<void, FolderRoot::RenameFailure> FolderRoot::rename(std::string_view from, const FolderRoot& target,
                                                                  std::string_view to) const {
    auto from_parent = parent_of(*state_, from);
    if (!from_parent) return std::unexpected(RenameFailure{RenameFailure::At::source, from_parent.error()});
    auto to_parent = parent_of(*target.state_, to);
    if (!to_parent) return std::unexpected(RenameFailure{RenameFailure::At::target, to_parent.error()});
    auto moving = open_in(from_parent->folder.get(), from_parent->name,
                          Opening{DELETE | FILE_READ_ATTRIBUTES, FILE_OPEN, 0, true});
    if (!moving) return std::unexpected(RenameFailure{RenameFailure::At::source, moving.error()});
    auto moving_status = windows::status_of(moving->get());
    if (!moving_status) return std::unexpected(RenameFailure{RenameFailure::At::source, moving_status.error()});
    if (moving_status->kind != FileKind::link &&
        leads_elsewhere(from_parent->folder.get(), moving->get(), from_parent->name))
        return std::unexpected(RenameFailure{RenameFailure::At::source, ELOOP});
    if (int error = rename_handle(moving->get(), to_parent->folder.get(), to_parent->name, true); error != 0)
        return std::unexpected(RenameFailure{RenameFailure::At::rename, error});
    return {};
}

std::expected<void, int> FolderRoot::write_whole_file(std::string_view below,
                                                      const std::function<int(OpenFile&)>& fill,
                                                      const WholeFileOptions& options) const {
    auto names = names_of(below);
    if (!names) return std::unexpected(names.error());
    if (names->empty()) return std::unexpected(EISDIR);  // the folder itself
    auto parent = parent_of(*state_, below);
    if (!parent) return std::unexpected(parent.error());
    const HANDLE folder = parent->folder.get();

    // The file there now, if any; a link there is refused like any link.
    auto existing = open_in(folder, parent->name, Opening{FILE_READ_ATTRIBUTES, FILE_OPEN, 0});
    const bool exists = existing.has_value();
    if (!exists && existing.error() != ENOENT) return std::unexpected(existing.error());
    if (exists && options.create_new) return std::unexpected(EEXIST);
    if (!exists && !options.create) return std::unexpected(ENOENT);
    if (exists) {
        auto status = windows::status_of(existing->get());
        if (!status) return std::unexpected(status.error());
        if (status->kind == FileKind::folder) return std::unexpected(EISDIR);
        existing->reset();
    }

    // The new file, kept open with the right to rename or remove it, so that
    // its name is the one it had when it was written.
    std::expected<UniqueHandle, int> temporary = std::unexpected(EEXIST);
    for (int attempt = 0; attempt < 8 && !temporary && temporary.error() == EEXIST; ++attempt)
        temporary = open_in(folder, windows::wide_from_utf8(whole_file_temporary_name()),
                            Opening{FILE_GENERIC_WRITE | DELETE, FILE_CREATE, FILE_NON_DIRECTORY_FILE});
    if (!temporary) return std::unexpected(temporary.error());
    struct RemoveUnlessRenamed {
        HANDLE file;
        bool renamed = false;
        ~RemoveUnlessRenamed() {
            if (!renamed) mark_for_deletion(file);
        }
    } guard{temporary->get()};

    HANDLE writer = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), temporary->get(), ::GetCurrentProcess(), &writer, 0, FALSE,
                           DUPLICATE_SAME_ACCESS))
        return std::unexpected(last_errno());
    auto fd = windows::descriptor_of(writer, _O_WRONLY | _O_BINARY);
    if (!fd) return std::unexpected(fd.error());
    OpenFile file(std::move(*fd));
    if (int error = fill(file); error != 0) return std::unexpected(error);
    if (!::FlushFileBuffers(temporary->get())) return std::unexpected(last_errno());
    if (!file.fd_.close()) return std::unexpected(EIO);

    int moved = rename_handle(temporary->get(), folder, parent->name, exists);
    // A file may have come under the name since the look above: a write that
    // must create the file fails instead of replacing it.
    if (!exists && moved == EEXIST && !options.create_new) moved = rename_handle(temporary->get(), folder, parent->name, true);
    if (moved != 0) return std::unexpected(moved);
    guard.renamed = true;
    return {};
}

std::expected<std::string, int> FolderRoot::place_for_file(std::string_view below) const {
    auto parent = parent_of(*state_, below);
    if (!parent) return std::unexpected(parent.error());
    auto last = open_in(parent->folder.get(), parent->name, Opening{FILE_READ_ATTRIBUTES, FILE_OPEN, 0, true});
    if (last) {
        auto status = windows::status_of(last->get());
        if (status && status->kind == FileKind::link) return std::unexpected(ELOOP);
    }
    auto real = final_path(parent->folder.get());
    if (!real) return std::unexpected(real.error());
    return windows::utf8_from_wide(*real + L"\\" + parent->name);
}

}  // namespace qel::platform

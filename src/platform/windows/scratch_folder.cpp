/*
 * Makes a private folder under the user's temporary path and deletes it, with what it holds, when
 * the owning object dies. create() first turns the running user's SID into an access list and
 * hands that to the very call that makes the folder, so the folder never exists with wider rights.
 * A failing step ends create() with an error and no folder.
 */
#include "platform/scratch_folder.h"

#include <windows.h>
#include <objbase.h>
#include <sddl.h>

#include <memory>
#include <string>
#include <system_error>

#include "platform/os_error_text.h"

namespace qel::platform {
namespace {

SystemError last_error() {
    const DWORD code = ::GetLastError();
    return SystemError{static_cast<std::int64_t>(code), os_error_text(static_cast<int>(code))};
}

// The string form of the running user's SID ("S-1-5-21-...").
std::wstring user_sid() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    std::unique_ptr<void, decltype(&::CloseHandle)> token_closer(token, &::CloseHandle);
    // The first query has no buffer and only reports the size. The SID that the second one yields
    // points into this buffer, so the buffer must live until the SID has been turned into text.
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size == 0) return {};
    auto buffer = std::make_unique<std::byte[]>(size);
    if (!::GetTokenInformation(token, TokenUser, buffer.get(), size, &size)) return {};
    wchar_t* text = nullptr;
    if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &text)) return {};
    std::wstring sid(text);
    ::LocalFree(text);
    return sid;
}

}  // namespace

std::expected<ScratchFolder, SystemError> ScratchFolder::create() {
    wchar_t base[MAX_PATH + 1] = {};
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, base);
    if (length == 0 || length > MAX_PATH) return std::unexpected(last_error());
    // Full control for this user alone, passed on to what is made inside,
    // and nothing inherited from the shared temporary folder.
    const std::wstring sid = user_sid();
    if (sid.empty()) return std::unexpected(last_error());
    // P shuts out inherited entries, OICI hands the entry down to files and subfolders, and FA is
    // full access for the SID that follows.
    const std::wstring sddl = L"D:P(A;OICI;FA;;;" + sid + L")";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return std::unexpected(last_error());
    std::unique_ptr<void, decltype(&::LocalFree)> descriptor_owner(descriptor, &::LocalFree);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    // A fresh random name each try; an existing folder is never taken over.
    for (int attempt = 0; attempt < 16; ++attempt) {
        GUID guid{};
        if (FAILED(::CoCreateGuid(&guid))) return std::unexpected(last_error());
        wchar_t name[40] = {};
        ::StringFromGUID2(guid, name, 40);
        // The GUID text is 38 characters with its braces; starting at 1 and taking 36 drops both.
        const std::wstring folder = std::wstring(base) + L"quelvane-" + std::wstring(name + 1, 36);
        if (::CreateDirectoryW(folder.c_str(), &attributes)) return ScratchFolder(std::filesystem::path(folder));
        if (::GetLastError() != ERROR_ALREADY_EXISTS) return std::unexpected(last_error());
    }
    return std::unexpected(SystemError{ERROR_ALREADY_EXISTS, os_error_text(ERROR_ALREADY_EXISTS)});
}

ScratchFolder::~ScratchFolder() {
    if (path_.empty()) return;  // moved from
    // The error_code overload keeps a failed deletion from throwing out of the destructor; what
    // could not be deleted stays behind.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace qel::platform

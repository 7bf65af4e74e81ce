// Opening a link or a file with the user's default handler: ShellExecuteExW
// with the "open" verb. The target goes over as the file to open, never
// through a command line.
#include "platform/open_target.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/os_error_text.h"
#include "platform/windows/wide_text.h"

namespace qel::platform {
namespace {

std::expected<void, OpenFailure> open_with_default_handler(const std::wstring& target) {
    if (target.empty()) return std::unexpected(OpenFailure{ERROR_INVALID_PARAMETER, os_error_text(ERROR_INVALID_PARAMETER)});
    SHELLEXECUTEINFOW run{};
    run.cbSize = sizeof run;
    run.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    run.lpVerb = L"open";
    run.lpFile = target.c_str();
    run.nShow = SW_SHOWNORMAL;
    if (!::ShellExecuteExW(&run)) {
        const DWORD error = ::GetLastError();
        return std::unexpected(OpenFailure{static_cast<int>(error), os_error_text(static_cast<int>(error))});
    }
    return {};
}

}  // namespace

std::expected<void, OpenFailure> open_uri(const std::string& uri) {
    return open_with_default_handler(windows::wide_from_utf8(uri));
}

std::expected<void, OpenFailure> open_path(const std::filesystem::path& path) {
    return open_with_default_handler(path.wstring());
}

}  // namespace qel::platform

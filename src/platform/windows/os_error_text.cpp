#include "platform/os_error_text.h"

#include <windows.h>

#include "platform/windows/wide_text.h"

namespace qel::platform {

// On Windows `error` is a Win32 or Winsock error code, and the message is the
// system's own, in the user's language.
std::string os_error_text(int error) {
    wchar_t* message = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::wstring text = length > 0 && message ? std::wstring(message, length) : std::wstring();
    if (message) ::LocalFree(message);
    // The system's messages end with a line break.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
    std::string utf8 = windows::utf8_from_wide(text);
    if (utf8.empty()) utf8 = "Unknown error";
    return utf8 + " (os error " + std::to_string(error) + ")";
}

}  // namespace qel::platform

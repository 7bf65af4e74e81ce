/*
 * Turns a system error code into trimmed UTF-8 text through FormatMessageW.
 */
#include "platform/windows/system_message.h"

#include <windows.h>

#include "platform/windows/wide_text.h"

namespace qel::platform::windows {

std::string system_message(std::uint32_t code) {
    // FormatMessageW allocates the text and stores its address here, hence the cast and the
    // LocalFree. Inserts such as %1 are left as they stand, since there are no arguments for them.
    wchar_t* message = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    std::wstring text = length > 0 && message ? std::wstring(message, length) : std::wstring();
    if (message) ::LocalFree(message);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
    return utf8_from_wide(text);
}

}  // namespace qel::platform::windows

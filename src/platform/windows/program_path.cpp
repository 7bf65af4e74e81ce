#include "platform/program_path.h"

#include <windows.h>

#include "platform/windows/wide_text.h"

namespace qel::platform {

std::string program_path_text() {
    // The call cuts the path to the buffer without saying how long it is, so
    // the buffer grows until the path fits with room to spare.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return {};
        if (length < buffer.size()) {
            buffer.resize(length);
            return windows::utf8_from_wide(buffer);
        }
        if (buffer.size() >= 32768) return {};  // longer than any Windows path
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace qel::platform

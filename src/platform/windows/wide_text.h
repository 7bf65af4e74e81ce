#pragma once
// Paths and texts cross the platform interfaces as UTF-8; the Win32 calls
// take UTF-16. These turn one into the other inside the Windows bodies only.

#include <string>
#include <string_view>

namespace qel::platform::windows {

// Ill-formed UTF-8 becomes U+FFFD.
std::wstring wide_from_utf8(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string utf8_from_wide(std::wstring_view text);

}  // namespace qel::platform::windows

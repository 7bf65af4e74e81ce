#pragma once
// The system's own message for a Win32 error code or an HRESULT, in the
// user's language, as UTF-8 without the line break it ends with; empty when
// the system has none.

#include <cstdint>
#include <string>

namespace qel::platform::windows {

std::string system_message(std::uint32_t code);

}  // namespace qel::platform::windows

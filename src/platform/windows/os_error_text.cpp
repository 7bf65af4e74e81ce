#include "platform/os_error_text.h"

#include "platform/windows/system_message.h"

namespace qel::platform {

// On Windows `error` is a Win32 or Winsock error code, and the message is the
// system's own, in the user's language.
std::string os_error_text(int error) {
    std::string message = windows::system_message(static_cast<std::uint32_t>(error));
    if (message.empty()) message = "Unknown error";
    return message + " (os error " + std::to_string(error) + ")";
}

}  // namespace qel::platform

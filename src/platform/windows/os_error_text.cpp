#include "platform/os_error_text.h"

#include <cstring>

#include "platform/windows/system_message.h"

namespace qel::platform {

// On Windows `error` is a Win32 or Winsock error code, and the message is the
// system's own, in the user's language.
std::string os_error_text(int error) {
    std::string message = windows::system_message(static_cast<std::uint32_t>(error));
    if (message.empty()) message = "Unknown error";
    return message + " (os error " + std::to_string(error) + ")";
}

// The C library's message for the errno value, as Linux writes it.
std::string file_error_text(int error) {
    return std::string(std::strerror(error)) + " (os error " + std::to_string(error) + ")";
}

}  // namespace qel::platform

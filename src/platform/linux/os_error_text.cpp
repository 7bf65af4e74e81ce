#include "platform/os_error_text.h"

#include <cstring>

namespace qel::platform {

std::string os_error_text(int error) {
    char buffer[256];
    // The GNU form: the message may or may not be written into the buffer.
    const char* message = ::strerror_r(error, buffer, sizeof buffer);
    return std::string(message) + " (os error " + std::to_string(error) + ")";
}

std::string file_error_text(int error) { return os_error_text(error); }

}  // namespace qel::platform

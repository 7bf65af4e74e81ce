#include "printing/system_error_text.h"

#include <cstdint>
#include <cstdio>

namespace qel::printing {

std::string system_error_text(const platform::SystemError& error) {
    std::string message = error.message;
    while (!message.empty() && (message.back() == ' ' || (message.back() >= '\t' && message.back() <= '\r')))
        message.pop_back();
    // Codes are shown in their 32-bit form, whatever their sign.
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(static_cast<std::uint32_t>(error.code)));
    if (message.empty()) return code;
    return message + " (" + std::string(code) + ")";
}

}  // namespace qel::printing

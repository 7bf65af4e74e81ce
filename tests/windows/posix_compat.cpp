/*
 * Makes a folder under a random name, writing the letters over the six X in the caller's own
 * buffer and returning that buffer.
 */
#include "posix_compat.h"

#include <windows.h>

#include <cstring>
#include <random>

extern "C" char* mkdtemp(char* pattern) {
    const std::size_t length = std::strlen(pattern);
    if (length < 6 || std::strcmp(pattern + length - 6, "XXXXXX") != 0) return nullptr;
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 64; ++attempt) {
        for (std::size_t i = length - 6; i < length; ++i) pattern[i] = kLetters[random() % (sizeof kLetters - 1)];
        if (::CreateDirectoryA(pattern, nullptr)) return pattern;
        // Only a name already taken is worth another draw, up to 64 in all.
        if (::GetLastError() != ERROR_ALREADY_EXISTS) return nullptr;
    }
    return nullptr;
}

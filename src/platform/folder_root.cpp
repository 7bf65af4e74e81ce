/*
 * Builds a temporary file name around 8 random bytes from libsodium.
 */
#include "platform/folder_root.h"

#include <sodium.h>

namespace qel::platform {

std::string whole_file_temporary_name() {
    unsigned char random[8];
    randombytes_buf(random, sizeof random);
    // Two digits a byte plus the closing null: 8 * 2 + 1 = 17.
    char hex[sizeof random * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, random, sizeof random);
    return std::string(kWholeFileTemporaryPrefix) + hex + std::string(kWholeFileTemporarySuffix);
}

}  // namespace qel::platform

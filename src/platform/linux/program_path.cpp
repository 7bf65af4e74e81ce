#include "platform/program_path.h"

#include <unistd.h>

#include "support/utf8_text.h"

namespace qel::platform {

std::string program_path_text() {
    // readlink neither says how long the link is nor ends the text, so the
    // buffer grows until the whole path fits with a byte to spare.
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return {};
        if (static_cast<std::size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<std::size_t>(length));
            return repair_utf8(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace qel::platform

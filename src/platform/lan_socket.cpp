#include "platform/lan_socket.h"

#include <array>

namespace qel::platform {

// What a lingering close reads and drops at most before it closes anyway.
constexpr std::size_t kLingerDropLimit = 64 * 1024;

void finish_connection(const SocketHandle& socket, std::chrono::milliseconds linger) {
    if (!shut_down_sending(socket)) return;
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + linger;
    std::array<char, 4096> dropped{};
    for (std::size_t total = 0; total < kLingerDropLimit;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0) return;
        const auto got = receive_some(socket.get(), dropped.data(), dropped.size(), left);
        if (!got || *got == 0) return;  // time-out, failure or the peer's end
        total += *got;
    }
}

}  // namespace qel::platform

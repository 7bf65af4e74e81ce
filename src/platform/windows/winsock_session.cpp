/*
 * Runs WSAStartup on the first call and keeps its result, failure included, for later calls.
 */
#include "platform/windows/winsock_session.h"

#include <winsock2.h>

namespace qel::platform::windows {

bool winsock_started() {
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

}  // namespace qel::platform::windows

#pragma once
// Winsock is started once for the process, by the first body that needs it,
// and left running until the process ends.

namespace qel::platform::windows {

// False when Winsock 2.2 could not be started.
bool winsock_started();

}  // namespace qel::platform::windows

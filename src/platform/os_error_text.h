#pragma once
// How the system's error numbers are written in the texts the page sees.

#include <string>

namespace qel::platform {

// The system's message for `error` (an errno value), then " (os error N)".
std::string os_error_text(int error);

// The text for an errno value of the file layer (folder_root.h, open_file.h),
// written as on Linux on every system, so that the page reads one set of
// texts: the message, then " (os error N)".
std::string file_error_text(int error);

}  // namespace qel::platform

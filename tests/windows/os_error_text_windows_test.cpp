// The system's own message for Win32 and Winsock codes, as wine gives them.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <cerrno>

#include "platform/os_error_text.h"

namespace qel::platform {
namespace {

TEST(OsErrorTextWindows, SystemMessageThenTheCode) {
    struct Case {
        int code;
        const char* number;
    };
    const Case cases[] = {
        {ERROR_FILE_NOT_FOUND, " (os error 2)"},
        {ERROR_ACCESS_DENIED, " (os error 5)"},
        {WSAEADDRINUSE, " (os error 10048)"},
    };
    for (const Case& c : cases) {
        const std::string text = os_error_text(c.code);
        EXPECT_TRUE(text.ends_with(c.number)) << text;
        const std::string message = text.substr(0, text.size() - std::string(c.number).size());
        EXPECT_FALSE(message.empty()) << text;
        // The line break the system ends its messages with is gone.
        EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << text;
        EXPECT_NE(message.back(), ' ') << text;
    }
}

TEST(OsErrorTextWindows, UnknownCodeStillNamesTheCode) {
    const std::string text = os_error_text(0x2ABCDEF);
    EXPECT_TRUE(text.ends_with(" (os error 44813807)")) << text;
    EXPECT_FALSE(text.starts_with(" ")) << text;
}

// The file layer's errno values read as they do on Linux.
TEST(OsErrorTextWindows, FileErrorsReadAsOnLinux) {
    EXPECT_EQ(file_error_text(ENOENT), "No such file or directory (os error 2)");
    EXPECT_EQ(file_error_text(EEXIST), "File exists (os error 17)");
    EXPECT_EQ(file_error_text(EACCES), "Permission denied (os error 13)");
}

}  // namespace
}  // namespace qel::platform

#pragma once
// Paths as the UTF-8 text the program passes around, whatever the system's
// own form of a path is (bytes here, UTF-16 on Windows).

#include <filesystem>
#include <string>
#include <string_view>

namespace qel::platform {

inline std::string utf8_text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

inline std::filesystem::path path_of_utf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace qel::platform

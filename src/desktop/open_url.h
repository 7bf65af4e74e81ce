#pragma once
// The command `open_url`: opens an https link on one of a few fixed hosts in
// the user's default browser. Every other text is refused before anything is
// started.

#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "commands/command_result.h"
#include "platform/open_target.h"
#include "commands/command_call.h"

namespace qel {

// Hands a link that passed every check to the desktop.
using LinkLauncher = std::function<std::expected<void, platform::OpenFailure>(const std::string& url)>;

// "ลิงก์ไม่ถูกต้อง": the link is too long or holds a forbidden character.
inline constexpr std::string_view kInvalidLinkText = "ลิงก์ไม่ถูกต้อง";
// "ลิงก์นี้ไม่ได้รับอนุญาต": not https, a refused authority, or a host not allowed.
inline constexpr std::string_view kLinkNotAllowedText = "ลิงก์นี้ไม่ได้รับอนุญาต";
// Longest link accepted, in bytes of UTF-8.
inline constexpr std::size_t kLongestLink = 4000;

// Checks `url` against `allowed_hosts` (lower-case host names) and, when it
// passes, gives it unchanged to `launch`. A launch failure becomes
// "เปิดลิงก์ไม่ได้ (รหัส {code})" with the platform's error code.
CommandResult<void> open_url(const std::string& url, std::span<const std::string_view> allowed_hosts,
                             const LinkLauncher& launch);

// The same with the build's allowed hosts and the desktop's default handler.
CommandResult<void> open_url(const std::string& url);

// The row of the command table: reads `url` and answers the call.
void run_open_url(CommandCall& call);

}  // namespace qel

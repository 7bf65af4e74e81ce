#pragma once
// What the page is told about the firewall. The texts are the application's
// own and are kept as they stand on every platform, so the page reads one set
// of answers wherever it runs.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace qel::platform {

// The user turned down the request for administrator rights.
inline constexpr std::string_view kFirewallConsentDeclined = "ต้องกด \"ใช่\" ในหน้าต่างที่วินโดวส์ถาม";

// The elevated rule change could not be started; `reason` is the system's text.
std::string firewall_start_failed_text(std::string_view reason);

// The rule change ended with `exit_code` (not 0), written unsigned.
std::string firewall_exit_code_text(std::uint32_t exit_code);

// The firewall reader could not be started or waited for; `reason` is the
// system's text.
std::string firewall_reader_failed_text(std::string_view reason);

// The check's answer from its reader's output: the whole standard output
// (UTF-8, each ill-formed sequence repaired to U+FFFD) when it holds "FW=",
// else the failure text with the repaired standard error trimmed of white
// space at both ends.
std::expected<std::string, std::string> firewall_check_outcome(std::string_view standard_output,
                                                               std::string_view standard_error);

}  // namespace qel::platform

/*
 * Builds the firewall messages by joining fixed texts with a reason or code, and sorts a check's
 * output into an answer or a failure text, repairing its UTF-8 first.
 */
#include "platform/firewall_texts.h"

#include "support/utf8_text.h"

namespace qel::platform {

std::string firewall_start_failed_text(std::string_view reason) {
    return "เปิดช่องไฟร์วอลล์ไม่สำเร็จ (" + std::string(reason) + ")";
}

std::string firewall_exit_code_text(std::uint32_t exit_code) {
    return "netsh ตอบรหัส " + std::to_string(exit_code);
}

std::string firewall_reader_failed_text(std::string_view reason) {
    return "เรียก PowerShell ไม่ได้: " + std::string(reason);
}

std::expected<std::string, std::string> firewall_check_outcome(std::string_view standard_output,
                                                               std::string_view standard_error) {
    std::string output = repair_utf8(standard_output);
    // The marker alone decides: output holding it is the answer even when standard error has text
    // too.
    if (output.find("FW=") != std::string::npos) return output;
    const std::string error = repair_utf8(standard_error);
    return std::unexpected("ตรวจไฟร์วอลล์ไม่สำเร็จ: " + std::string(trim_white_space(error)));
}

}  // namespace qel::platform

/*
 * Checks a printer name in two stages, first its text and then its presence among the installed
 * printers, and returns an owned copy of the trimmed name.
 */
#include "printing/printer_name.h"

#include <algorithm>

#include "printing/installed_printers.h"
#include "printing/printer_text.h"
#include "support/utf8_text.h"

namespace qel::printing {

std::expected<std::string, std::string> validate_printer_name(platform::Spooler& spooler, std::string_view name) {
    const std::string_view trimmed = trim_white_space(name);
    // The limit counts bytes, so 101 Thai letters of 3 bytes each (303) are refused.
    if (trimmed.empty() || trimmed.size() > kLongestPrinterName || has_control_or_quote(trimmed))
        return std::unexpected("ชื่อเครื่องพิมพ์ไม่ถูกต้อง");
    auto list = installed_printers(spooler);
    if (!list) return std::unexpected(list.error());
    if (std::ranges::find(list->names, trimmed) == list->names.end())
        return std::unexpected("ไม่พบเครื่องพิมพ์ \"" + std::string(trimmed) + "\" ในเครื่องนี้");
    return std::string(trimmed);
}

}  // namespace qel::printing

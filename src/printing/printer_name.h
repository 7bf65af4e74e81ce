#pragma once
// The check every job to a named printer passes first.

#include <expected>
#include <string>
#include <string_view>

#include "platform/spooler.h"

namespace qel::printing {

inline constexpr std::size_t kLongestPrinterName = 300;  // bytes of UTF-8, after trimming

// The name with white space trimmed at both ends, when it is a possible
// printer name and an installed printer has exactly that name; otherwise the
// text for the page. An impossible name costs no spooler call.
std::expected<std::string, std::string> validate_printer_name(platform::Spooler& spooler, std::string_view name);

}  // namespace qel::printing

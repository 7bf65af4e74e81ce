#pragma once
// The cash drawer on a receipt printer's drawer port: the ESC/POS drawer
// pulse (ESC p, pin 2, 50 ms on, 500 ms off) sent as a raw job.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "platform/spooler.h"

namespace qel::printing {

inline constexpr std::array<std::uint8_t, 5> kDrawerPulse = {0x1B, 0x70, 0x00, 0x19, 0xFA};
inline constexpr std::string_view kCashDrawerJobName = "Quelvane cash drawer";

// Sends the pulse to the printer `printer` (its name checked first, then that
// its queue runs and accepts jobs). Succeeds only when the spooler took all
// five bytes and accepted the document; the error is the text for the page.
std::expected<void, std::string> open_cash_drawer(platform::Spooler& spooler, std::string_view printer);

}  // namespace qel::printing

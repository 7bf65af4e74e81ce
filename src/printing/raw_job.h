#pragma once
// One document of raw bytes to a printer, as the cash drawer and the receipt
// printers are sent theirs.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/spooler.h"

namespace qel::printing {

// Opens the printer `printer` (a checked name), sends `bytes` as the job
// `job_name` in one write and hands the document over. The handle stays open
// so that the caller can follow the job; the error is the text for the page.
std::expected<std::unique_ptr<platform::SpoolerPrinter>, std::string> send_raw_job(
    platform::Spooler& spooler, const std::string& printer, std::string_view job_name,
    std::span<const std::uint8_t> bytes);

}  // namespace qel::printing

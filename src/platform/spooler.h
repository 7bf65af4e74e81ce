#pragma once
// The print spooler: the installed printers, the default one, and raw jobs
// sent to a printer (open, start a document, start a page, write, end the
// page, end the document, close).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qel::platform {

// A failed call of the spooler or of the print system: the platform's code
// and its message ("" when it has none). Printing turns it into the text the
// user sees.
struct SystemError {
    std::int64_t code = 0;
    std::string message;
};

// A document sent to a printer as it is: the spooler hands its bytes to the
// device without rendering them.
struct RawDocument {
    std::string name;  // the job name the printer queue shows
};

// One printer opened for a job. Closed when destroyed.
class SpoolerPrinter {
public:
    virtual ~SpoolerPrinter() = default;
    virtual std::expected<void, SystemError> start_document(const RawDocument& document) = 0;
    virtual std::expected<void, SystemError> start_page() = 0;
    // How many of the bytes the spooler took.
    virtual std::expected<std::size_t, SystemError> write(std::span<const std::uint8_t> bytes) = 0;
    virtual std::expected<void, SystemError> end_page() = 0;
    // Hands the document over; the error says why the spooler did not take it.
    virtual std::expected<void, SystemError> end_document() = 0;
    // Removes the started document from the queue instead of handing it over.
    virtual void cancel_document() = 0;
};

class Spooler {
public:
    virtual ~Spooler() = default;
    // The names of the printers this computer prints to, in the spooler's
    // order, byte for byte as it reports them (not necessarily UTF-8).
    virtual std::expected<std::vector<std::string>, SystemError> printer_names() = 0;
    // The default printer's name as reported, or nothing when there is none
    // or it cannot be read.
    virtual std::optional<std::string> default_printer() = 0;
    virtual std::expected<std::unique_ptr<SpoolerPrinter>, SystemError> open_printer(const std::string& name) = 0;
};

// The spooler of this computer.
Spooler& system_spooler();

}  // namespace qel::platform

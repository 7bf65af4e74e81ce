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

// A paper size in millimetres.
struct MediaSizeMm {
    double width = 0;
    double height = 0;
};

// What a printer's queue is doing and what it takes, as the spooler reports it.
struct QueueStatus {
    bool stopped = false;          // stopped or paused: jobs wait in it until someone starts it again
    bool accepting_jobs = true;    // false: it refuses new jobs
    bool takes_pages = true;       // a driver turns pages (PDF) into the printer's language; false: the
                                   // device gets the bytes of a job as they are (a raw queue)
    std::optional<MediaSizeMm> default_media;  // the paper it prints on when a job names none
};

// How far a document handed to the spooler has come.
enum class JobProgress {
    waiting,    // queued or held, its queue running
    printing,   // being sent to the device
    completed,  // the device took all of it
    stopped,    // it, or its queue, was stopped before it was printed
    cancelled,  // cancelled or aborted: it will not be printed
};
struct JobStatus {
    JobProgress progress = JobProgress::waiting;
    std::string message;  // the spooler's account of the printer, when it gives one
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
    // How far the document handed over has come.
    virtual std::expected<JobStatus, SystemError> job_status() = 0;
    // Removes the document from the queue, started or handed over, so that
    // it is not printed later.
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
    // The state of the queue of the printer `name`, asked afresh.
    virtual std::expected<QueueStatus, SystemError> queue_status(const std::string& name) = 0;
};

// The spooler of this computer.
Spooler& system_spooler();

}  // namespace qel::platform

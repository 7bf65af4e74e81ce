// The spooler on Windows: winspool. Raw jobs go in as the "RAW" data type,
// which the spooler hands to the port without rendering.
#include "platform/spooler.h"

#include <windows.h>
#include <winspool.h>

#include <climits>
#include <memory>
#include <vector>

#include "platform/os_error_text.h"
#include "platform/windows/wide_text.h"

namespace qel::platform {
namespace {

SystemError error_of(DWORD code) {
    return SystemError{static_cast<std::int64_t>(code), os_error_text(static_cast<int>(code))};
}
SystemError last_error() { return error_of(::GetLastError()); }

struct PrinterCloser {
    void operator()(HANDLE printer) const { ::ClosePrinter(printer); }
};
using PrinterHandle = std::unique_ptr<void, PrinterCloser>;

// Asks for PRINTER_ACCESS_USE, which is enough to print and does not need the right to administer
// the printer. An empty name is refused here, because it does not name a printer. The text is a
// non-const copy since OpenPrinterW takes a mutable pointer.
std::expected<PrinterHandle, SystemError> open_by_name(const std::string& name) {
    std::wstring wide = windows::wide_from_utf8(name);
    if (wide.empty()) return std::unexpected(error_of(ERROR_INVALID_PRINTER_NAME));
    PRINTER_DEFAULTSW defaults{nullptr, nullptr, PRINTER_ACCESS_USE};
    HANDLE printer = nullptr;
    if (!::OpenPrinterW(wide.data(), &printer, &defaults)) return std::unexpected(last_error());
    return PrinterHandle(printer);
}

// A spooler structure of the given level, in a buffer as large as the
// spooler asks for.
template <class Query>
std::expected<std::vector<std::byte>, SystemError> sized_query(Query&& query) {
    // The query runs twice: once without a buffer to learn the size, then with one of that size.
    // Only ERROR_INSUFFICIENT_BUFFER with a size above zero leads to the second run; another error
    // goes to the caller as it is. Success on the first run means there was nothing to return, and
    // gives an empty vector that callers must not read a structure from.
    DWORD needed = 0;
    if (query(nullptr, 0, &needed)) return std::vector<std::byte>();
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed == 0) return std::unexpected(last_error());
    std::vector<std::byte> buffer(needed);
    if (!query(reinterpret_cast<LPBYTE>(buffer.data()), needed, &needed)) return std::unexpected(last_error());
    return buffer;
}

// Several bits can be set at once, so the order of the tests decides. A job that is printing but
// out of paper has PRINTING (0x10) and PAPEROUT (0x40), 0x50 together, and counts as stopped
// because that test comes before the one for printing. Deletion outranks everything, and a status
// of 0 is a job still waiting.
JobProgress progress_of(DWORD status) {
    if (status & (JOB_STATUS_DELETING | JOB_STATUS_DELETED)) return JobProgress::cancelled;
    if (status & (JOB_STATUS_PRINTED | JOB_STATUS_COMPLETE)) return JobProgress::completed;
    if (status & (JOB_STATUS_PAUSED | JOB_STATUS_BLOCKED_DEVQ | JOB_STATUS_ERROR | JOB_STATUS_OFFLINE |
                  JOB_STATUS_PAPEROUT | JOB_STATUS_USER_INTERVENTION))
        return JobProgress::stopped;
    if (status & (JOB_STATUS_PRINTING | JOB_STATUS_SPOOLING)) return JobProgress::printing;
    return JobProgress::waiting;
}

// One open printer and the last document started on it. The calls go start_document, then pages
// and writes, then end_document. job_ is kept after the document ends, so that job_status and
// cancel_document can still name the job in the queue.
class WinspoolPrinter final : public SpoolerPrinter {
public:
    explicit WinspoolPrinter(PrinterHandle printer) : printer_(std::move(printer)) {}
    ~WinspoolPrinter() override {
        // A document never handed over is not printed half.
        if (in_document_) ::AbortPrinter(printer_.get());
    }

    std::expected<void, SystemError> start_document(const RawDocument& document) override {
        // DOC_INFO_1W holds mutable pointers, so the name and the data type are local arrays that
        // live until StartDocPrinterW returns. The null between them means no output file: the job
        // goes to the printer's port.
        std::wstring name = windows::wide_from_utf8(document.name);
        wchar_t raw[] = L"RAW";
        DOC_INFO_1W info{name.data(), nullptr, raw};
        const DWORD job = ::StartDocPrinterW(printer_.get(), 1, reinterpret_cast<LPBYTE>(&info));
        if (job == 0) return std::unexpected(last_error());
        job_ = job;
        in_document_ = true;
        return {};
    }

    std::expected<void, SystemError> start_page() override {
        if (!::StartPagePrinter(printer_.get())) return std::unexpected(last_error());
        return {};
    }

    std::expected<std::size_t, SystemError> write(std::span<const std::uint8_t> bytes) override {
        DWORD written = 0;
        // WritePrinter counts in a DWORD, so a longer span is cut to MAXDWORD bytes. The result is
        // the number of bytes taken, which can be less than the span holds; the caller has to send
        // the rest in another call.
        const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), MAXDWORD));
        if (!::WritePrinter(printer_.get(), const_cast<std::uint8_t*>(bytes.data()), size, &written))
            return std::unexpected(last_error());
        return written;
    }

    std::expected<void, SystemError> end_page() override {
        if (!::EndPagePrinter(printer_.get())) return std::unexpected(last_error());
        return {};
    }

    std::expected<void, SystemError> end_document() override {
        if (!::EndDocPrinter(printer_.get())) return std::unexpected(last_error());
        // Cleared only after success: if EndDocPrinter fails, the document still counts as open
        // and the destructor or cancel_document aborts it.
        in_document_ = false;
        return {};
    }

    std::expected<JobStatus, SystemError> job_status() override {
        auto info = sized_query([&](LPBYTE buffer, DWORD size, DWORD* needed) {
            return ::GetJobW(printer_.get(), job_, 1, buffer, size, needed);
        });
        if (!info) {
            // A job that has printed leaves the queue (unless the queue keeps
            // printed jobs): the spooler no longer knows its id, and says so
            // with ERROR_INVALID_PARAMETER (wine: with no code at all).
            const auto code = info.error().code;
            if (code == ERROR_INVALID_PARAMETER || code == ERROR_SUCCESS) return JobStatus{JobProgress::completed, ""};
            return std::unexpected(info.error());
        }
        const auto* job = reinterpret_cast<const JOB_INFO_1W*>(info->data());
        JobStatus status{progress_of(job->Status), ""};
        // pStatus points into the buffer held by info and may be null, so the text is copied out
        // before the buffer goes.
        if (job->pStatus) status.message = windows::utf8_from_wide(job->pStatus);
        return status;
    }

    void cancel_document() override {
        // An open document is aborted through the printer handle. Once end_document has handed it
        // over, the job is deleted from the queue by its id instead. With no document ever
        // started, job_ is 0 and nothing happens.
        if (in_document_) {
            ::AbortPrinter(printer_.get());
            in_document_ = false;
        } else if (job_ != 0) {
            ::SetJobW(printer_.get(), job_, 0, nullptr, JOB_CONTROL_DELETE);
        }
    }

private:
    // Closed by its deleter after the destructor's body has run, so the abort there still has an
    // open handle.
    PrinterHandle printer_;
    DWORD job_ = 0;
    bool in_document_ = false;
};

class WinspoolSpooler final : public Spooler {
public:
    std::expected<std::vector<std::string>, SystemError> printer_names() override {
        // Printers installed on this machine and the user's connections to shared ones. Level 4 is
        // asked for below because it carries little more than the names.
        const DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
        DWORD count = 0;
        auto buffer = sized_query([&](LPBYTE data, DWORD size, DWORD* needed) {
            return ::EnumPrintersW(flags, nullptr, 4, data, size, needed, &count);
        });
        if (!buffer) return std::unexpected(buffer.error());
        std::vector<std::string> names;
        const auto* printers = reinterpret_cast<const PRINTER_INFO_4W*>(buffer->data());
        // The names are pointers into the buffer, so each is converted while the buffer is alive.
        // The empty() test covers a first query that succeeded without a buffer.
        for (DWORD i = 0; i < count && !buffer->empty(); ++i)
            if (printers[i].pPrinterName) names.push_back(windows::utf8_from_wide(printers[i].pPrinterName));
        return names;
    }

    std::optional<std::string> default_printer() override {
        // With no default printer the size stays 0. Otherwise it includes the final NUL: for a
        // name of 6 characters it is 7, and the string is cut back to 6 after the second call.
        DWORD size = 0;
        ::GetDefaultPrinterW(nullptr, &size);
        if (size == 0) return std::nullopt;
        std::wstring name(size, L'\0');
        if (!::GetDefaultPrinterW(name.data(), &size)) return std::nullopt;
        name.resize(size > 0 ? size - 1 : 0);  // the size counts the final NUL
        if (name.empty()) return std::nullopt;
        return windows::utf8_from_wide(name);
    }

    std::expected<std::unique_ptr<SpoolerPrinter>, SystemError> open_printer(const std::string& name) override {
        auto printer = open_by_name(name);
        if (!printer) return std::unexpected(printer.error());
        return std::make_unique<WinspoolPrinter>(std::move(*printer));
    }

    std::expected<QueueStatus, SystemError> queue_status(const std::string& name) override {
        auto printer = open_by_name(name);
        if (!printer) return std::unexpected(printer.error());
        auto info = sized_query([&](LPBYTE buffer, DWORD size, DWORD* needed) {
            return ::GetPrinterW(printer->get(), 2, buffer, size, needed);
        });
        if (!info) return std::unexpected(info.error());
        if (info->empty()) return std::unexpected(error_of(ERROR_INVALID_DATA));
        const auto* details = reinterpret_cast<const PRINTER_INFO_2W*>(info->data());
        QueueStatus status;
        // A stopped queue can still accept jobs, which then wait in it; only a queue that is being
        // deleted is reported as not accepting them.
        status.stopped = details->Status & (PRINTER_STATUS_PAUSED | PRINTER_STATUS_ERROR | PRINTER_STATUS_OFFLINE);
        status.accepting_jobs = !(details->Status & PRINTER_STATUS_PENDING_DELETION);
        // Every Windows queue has a driver that turns pages into the
        // printer's language; a page for a receipt printer goes to it too.
        status.takes_pages = true;
        // dmFields tells which members the driver filled in, so a size is used only when both
        // flags are set and both values are positive. The unit is a tenth of a millimetre: 2100 by
        // 2970 becomes 210.0 by 297.0. Otherwise default_media keeps its initial value.
        if (const DEVMODEW* mode = details->pDevMode;
            mode && (mode->dmFields & DM_PAPERWIDTH) && (mode->dmFields & DM_PAPERLENGTH) && mode->dmPaperWidth > 0 &&
            mode->dmPaperLength > 0)
            status.default_media = MediaSizeMm{mode->dmPaperWidth / 10.0, mode->dmPaperLength / 10.0};
        return status;
    }
};

}  // namespace

Spooler& system_spooler() {
    static WinspoolSpooler spooler;
    return spooler;
}

}  // namespace qel::platform

// The spooler on CUPS. Every call talks to the scheduler that the CUPS client
// settings name (CUPS_SERVER, client.conf), on a connection of its own, so
// calls from different threads never share one.

#include "platform/linux/spooler_cups.h"
#include "platform/spooler.h"

#include <cups/cups.h>
#include <cups/pwg.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <span>

namespace qel::platform {
namespace {

// CUPS keeps the last error per thread and later calls replace it, so this must run right after
// the call that failed.
SystemError last_cups_error() {
    const char* text = cupsLastErrorString();
    return SystemError{static_cast<std::int64_t>(cupsLastError()), text ? text : ""};
}

SystemError errno_error(int code) { return SystemError{code, std::strerror(code)}; }

struct HttpCloser {
    void operator()(http_t* http) const { httpClose(http); }
};
using Connection = std::unique_ptr<http_t, HttpCloser>;

struct IppDeleter {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using IppMessage = std::unique_ptr<ipp_t, IppDeleter>;

// cupsGetNamedDest returns a single destination, freed here as an array of one together with its
// options.
struct DestFreer {
    void operator()(cups_dest_t* dest) const { cupsFreeDests(1, dest); }
};
struct DestInfoFreer {
    void operator()(cups_dinfo_t* info) const { cupsFreeDestInfo(info); }
};

std::expected<Connection, SystemError> connect_to_scheduler() {
    // Cleared so that an old value is not taken for the reason of this failure; if the call leaves
    // it at 0, ECONNREFUSED stands in.
    errno = 0;
    // AF_UNSPEC allows IPv4 and IPv6, 1 asks for a blocking connection, and the attempt gives up
    // after 30000 ms.
    http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr);
    if (!http) return std::unexpected(errno_error(errno ? errno : ECONNREFUSED));
    return Connection(http);
}

// A CUPS status that reports success (the "successful-ok" range).
bool accepted(ipp_status_t status) { return status <= IPP_STATUS_OK_EVENTS_COMPLETE; }

// Queue names may hold characters that a URI cannot, so they are percent-encoded: a space becomes
// %20. The host is fixed text; the connection used for the request decides which scheduler
// answers.
std::string printer_uri(const std::string& name) {
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                     name.c_str());
    return uri;
}

// The attributes `wanted` of the printer `name`; the error when the
// scheduler does not answer or does not know the printer.
std::expected<IppMessage, SystemError> ask_printer(http_t* http, const std::string& name,
                                                   std::span<const char* const> wanted) {
    ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printer_uri(name).c_str());
    ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  static_cast<int>(wanted.size()), nullptr, wanted.data());
    IppMessage response(cupsDoRequest(http, request, "/"));  // takes the request
    // A missing response and a refusing one both leave their reason in CUPS's last error, so one
    // path serves both.
    if (!response || !accepted(ippGetStatusCode(response.get()))) return std::unexpected(last_cups_error());
    return response;
}

// Gives the first value as a copy that outlives the message. The zero tag matches any value type;
// an absent attribute and one that is not text both give an empty string.
std::string text_attribute(ipp_t* message, const char* name) {
    ipp_attribute_t* attribute = ippFindAttribute(message, name, IPP_TAG_ZERO);
    const char* text = attribute ? ippGetString(attribute, 0, nullptr) : nullptr;
    return text ? text : "";
}

// A response without the state counts as not stopped.
bool printer_stopped(ipp_t* message) {
    ipp_attribute_t* state = ippFindAttribute(message, "printer-state", IPP_TAG_ENUM);
    return state && ippGetInteger(state, 0) == IPP_PSTATE_STOPPED;
}

// Folds the IPP job states into fewer outcomes: a held job is still waiting, and one aborted by
// the scheduler counts as cancelled.
JobProgress progress_of(ipp_jstate_t state) {
    switch (state) {
        case IPP_JSTATE_PENDING:
        case IPP_JSTATE_HELD: return JobProgress::waiting;
        case IPP_JSTATE_PROCESSING: return JobProgress::printing;
        case IPP_JSTATE_STOPPED: return JobProgress::stopped;
        case IPP_JSTATE_CANCELED:
        case IPP_JSTATE_ABORTED: return JobProgress::cancelled;
        case IPP_JSTATE_COMPLETED: return JobProgress::completed;
    }
    // The state is cast from a number in the response, so it may match no case; it is then treated
    // as not finished.
    return JobProgress::waiting;
}

// Asks CUPS for the queue's default media first and falls back to the saved option; an unknown
// queue, an unknown name or a size that is not positive gives nothing.
std::optional<MediaSizeMm> default_media_on(http_t* http, const std::string& printer) {
    std::unique_ptr<cups_dest_t, DestFreer> dest(cupsGetNamedDest(http, printer.c_str(), nullptr));
    if (!dest) return std::nullopt;
    std::unique_ptr<cups_dinfo_t, DestInfoFreer> info(cupsCopyDestInfo(http, dest.get()));
    cups_size_t size{};
    if (!info || !cupsGetDestMediaDefault(http, dest.get(), info.get(), 0, &size)) {
        // A queue without a driver lists no media, but keeps its default
        // paper as the option "media", a self-describing or legacy name.
        const char* media = cupsGetOption("media", dest->num_options, dest->options);
        if (!media) return std::nullopt;
        // The self-describing form is tried first: "iso_a4_210x297mm" gives 21000 by 29700,
        // returned below as 210 by 297 mm. A legacy name such as "A4" needs the second lookup.
        // Both results belong to CUPS and are not freed here.
        pwg_media_t* known = pwgMediaForPWG(media);
        if (!known) known = pwgMediaForLegacy(media);
        if (!known) return std::nullopt;
        size.width = known->width;
        size.length = known->length;
    }
    if (size.width <= 0 || size.length <= 0) return std::nullopt;
    return MediaSizeMm{size.width / 100.0, size.length / 100.0};  // CUPS counts hundredths of a millimetre
}

// One print job on one connection. The calls go start_document, start_page, write as often as
// needed, end_page, end_document, then job_status; cancel_document drops the job. `sending_` is
// true while the document's request is open, and `handed_over_` once the scheduler has accepted
// it.
class CupsPrinter : public SpoolerPrinter {
public:
    CupsPrinter(Connection http, std::string name) : http_(std::move(http)), name_(std::move(name)) {}

    std::expected<void, SystemError> start_document(const RawDocument& document) override {
        // Kept because start_page has to name the document again.
        document_name_ = document.name;
        // Creates the job without data; CUPS signals failure with job id 0, which is also this
        // class's mark for having no job.
        job_ = cupsCreateJob(http_.get(), name_.c_str(), document.name.c_str(), 0, nullptr);
        if (job_ == 0) return std::unexpected(last_cups_error());
        return {};
    }

    std::expected<void, SystemError> start_page() override {
        // One document of raw bytes is the page; it is sent as the last one.
        if (cupsStartDocument(http_.get(), name_.c_str(), job_, document_name_.c_str(), CUPS_FORMAT_RAW, 1) !=
            HTTP_STATUS_CONTINUE)
            return std::unexpected(last_cups_error());
        sending_ = true;
        return {};
    }

    std::expected<std::size_t, SystemError> write(std::span<const std::uint8_t> bytes) override {
        if (!sending_) return std::unexpected(SystemError{EBADF, std::strerror(EBADF)});
        if (cupsWriteRequestData(http_.get(), reinterpret_cast<const char*>(bytes.data()), bytes.size()) !=
            HTTP_STATUS_CONTINUE)
            return std::unexpected(last_cups_error());
        // CUPS reports no partial count, so success means the whole span was taken.
        return bytes.size();
    }

    // The request stays open here; end_document finishes it.
    std::expected<void, SystemError> end_page() override { return {}; }

    std::expected<void, SystemError> end_document() override {
        if (!sending_) return std::unexpected(SystemError{EBADF, std::strerror(EBADF)});
        // Cleared before the answer is known, so after a failed finish neither write nor a second
        // end_document touches the closed request.
        sending_ = false;
        // The scheduler takes the document only here; its answer decides.
        if (!accepted(cupsFinishDocument(http_.get(), name_.c_str()))) return std::unexpected(last_cups_error());
        handed_over_ = true;
        return {};
    }

    std::expected<JobStatus, SystemError> job_status() override {
        // Before the hand-over the connection may still be carrying the document, so no other
        // request may be sent on it.
        if (!handed_over_ || job_ == 0) return std::unexpected(SystemError{EBADF, std::strerror(EBADF)});
        ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printer_uri(name_).c_str());
        ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", job_);
        static const char* const job_wanted[] = {"job-state", "job-printer-state-message"};
        // The count 2 must match the length of job_wanted.
        ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, job_wanted);
        IppMessage response(cupsDoRequest(http_.get(), request, "/"));
        if (!response || !accepted(ippGetStatusCode(response.get()))) return std::unexpected(last_cups_error());
        ipp_attribute_t* state = ippFindAttribute(response.get(), "job-state", IPP_TAG_ENUM);
        // Without a state there is nothing to report, so the answer counts as a protocol error
        // instead of a guessed progress.
        if (!state) return std::unexpected(SystemError{EPROTO, std::strerror(EPROTO)});
        JobStatus status{progress_of(static_cast<ipp_jstate_t>(ippGetInteger(state, 0))),
                         text_attribute(response.get(), "job-printer-state-message")};
        // Stopped, cancelled and completed jobs need no look at the queue.
        if (status.progress != JobProgress::waiting && status.progress != JobProgress::printing) return status;
        // A job waiting in a stopped queue stays "pending": only the queue
        // tells that it will not print until someone starts it again.
        static const char* const queue_wanted[] = {"printer-state", "printer-state-message"};
        // A failed queue query is not an error here: the job's own status stands. When the queue
        // is stopped, its message replaces the job's, since it tells why nothing prints.
        if (auto queue = ask_printer(http_.get(), name_, queue_wanted); queue && printer_stopped(queue->get()))
            status = JobStatus{JobProgress::stopped, text_attribute(queue->get(), "printer-state-message")};
        return status;
    }

    void cancel_document() override {
        if (job_ == 0) return;
        // The job's own connection may be in the middle of a request.
        if (auto http = connect_to_scheduler()) cupsCancelJob2(http->get(), name_.c_str(), job_, 0);
        // With the id forgotten, a second cancel does nothing and job_status answers EBADF.
        job_ = 0;
        sending_ = false;
    }

private:
    Connection http_;
    std::string name_;
    std::string document_name_;
    int job_ = 0;
    bool sending_ = false;
    bool handed_over_ = false;
};

// Holds no state: each method opens its own connection, which closes on return unless open_printer
// hands it to the printer.
class CupsSpooler : public Spooler {
public:
    std::expected<std::vector<std::string>, SystemError> printer_names() override {
        auto http = connect_to_scheduler();
        if (!http) return std::unexpected(http.error());
        ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-name");
        IppMessage response(cupsDoRequest(http->get(), request, "/"));  // takes the request
        std::vector<std::string> names;
        if (!response) {
            // The scheduler answers "not found" when it has no queues, which here means an empty
            // list and not a failure; the check on the response's status below makes the same
            // exception.
            if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND) return names;  // no printer at all
            return std::unexpected(last_cups_error());
        }
        if (!accepted(ippGetStatusCode(response.get())) && ippGetStatusCode(response.get()) != IPP_STATUS_ERROR_NOT_FOUND)
            return std::unexpected(last_cups_error());
        // The response carries one group per printer, and the find-next call goes on from the
        // previous match, so no other search on this message may come between.
        for (ipp_attribute_t* a = ippFindAttribute(response.get(), "printer-name", IPP_TAG_NAME); a;
             a = ippFindNextAttribute(response.get(), "printer-name", IPP_TAG_NAME)) {
            if (const char* name = ippGetString(a, 0, nullptr)) names.emplace_back(name);
        }
        return names;
    }

    std::optional<std::string> default_printer() override {
        auto http = connect_to_scheduler();
        if (!http) return std::nullopt;
        // A default chosen by the user, through the environment or saved options, comes before the
        // scheduler's own. Null gives no default; the name lives in CUPS's memory and is copied.
        const char* name = cupsGetDefault2(http->get());
        if (!name) return std::nullopt;
        return std::string(name);
    }

    std::expected<std::unique_ptr<SpoolerPrinter>, SystemError> open_printer(const std::string& name) override {
        auto http = connect_to_scheduler();
        if (!http) return std::unexpected(http.error());
        // Like opening a printer elsewhere, this fails for a queue that is gone.
        static const char* const wanted[] = {"printer-name"};
        if (auto known = ask_printer(http->get(), name, wanted); !known) return std::unexpected(known.error());
        // The connection that confirmed the queue moves into the printer and carries the job.
        return std::make_unique<CupsPrinter>(std::move(*http), name);
    }

    std::expected<QueueStatus, SystemError> queue_status(const std::string& name) override {
        auto http = connect_to_scheduler();
        if (!http) return std::unexpected(http.error());
        static const char* const wanted[] = {"printer-state", "printer-is-accepting-jobs", "printer-make-and-model",
                                             "document-format-supported"};
        auto response = ask_printer(http->get(), name, wanted);
        if (!response) return std::unexpected(response.error());
        QueueStatus status;
        status.stopped = printer_stopped(response->get());
        ipp_attribute_t* accepting = ippFindAttribute(response->get(), "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
        // A queue that does not say is taken to accept jobs.
        status.accepting_jobs = !accepting || ippGetBoolean(accepting, 0);
        // CUPS names a queue without a driver "Local Raw Printer"; such a
        // queue lists every format it can type, PDF among them, and still
        // hands the device the bytes as they come.
        ipp_attribute_t* formats = ippFindAttribute(response->get(), "document-format-supported", IPP_TAG_MIMETYPE);
        // Both tests must hold: a driverless queue gives false even if it lists PDF, and so does a
        // queue with a driver that does not list it.
        status.takes_pages = text_attribute(response->get(), "printer-make-and-model") != "Local Raw Printer" &&
                             formats && ippContainsString(formats, "application/pdf");
        // Missing media leaves this field empty without failing the whole status.
        status.default_media = default_media_on(http->get(), name);
        return status;
    }
};

}  // namespace

// Built on the first call, which C++ makes safe between threads, and kept until the program ends;
// callers do not own it.
Spooler& system_spooler() {
    static CupsSpooler spooler;
    return spooler;
}

// Gives nothing both when the scheduler cannot be reached and when the paper is unknown, so
// callers cannot tell the two apart.
std::optional<MediaSizeMm> cups_default_media(const std::string& printer) {
    auto http = connect_to_scheduler();
    if (!http) return std::nullopt;
    return default_media_on(http->get(), printer);
}

}  // namespace qel::platform

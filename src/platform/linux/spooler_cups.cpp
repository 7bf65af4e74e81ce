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

namespace qel::platform {
namespace {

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

struct DestFreer {
    void operator()(cups_dest_t* dest) const { cupsFreeDests(1, dest); }
};
struct DestInfoFreer {
    void operator()(cups_dinfo_t* info) const { cupsFreeDestInfo(info); }
};

std::expected<Connection, SystemError> connect_to_scheduler() {
    errno = 0;
    http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr);
    if (!http) return std::unexpected(errno_error(errno ? errno : ECONNREFUSED));
    return Connection(http);
}

// A CUPS status that reports success (the "successful-ok" range).
bool accepted(ipp_status_t status) { return status <= IPP_STATUS_OK_EVENTS_COMPLETE; }

std::string printer_uri(const std::string& name) {
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                     name.c_str());
    return uri;
}

class CupsPrinter : public SpoolerPrinter {
public:
    CupsPrinter(Connection http, std::string name) : http_(std::move(http)), name_(std::move(name)) {}

    std::expected<void, SystemError> start_document(const RawDocument& document) override {
        document_name_ = document.name;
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
        return bytes.size();
    }

    std::expected<void, SystemError> end_page() override { return {}; }

    std::expected<void, SystemError> end_document() override {
        if (!sending_) return std::unexpected(SystemError{EBADF, std::strerror(EBADF)});
        sending_ = false;
        // The scheduler takes the document only here; its answer decides.
        if (!accepted(cupsFinishDocument(http_.get(), name_.c_str()))) return std::unexpected(last_cups_error());
        job_ = 0;
        return {};
    }

    void cancel_document() override {
        if (job_ == 0) return;
        // The job's own connection may be in the middle of a request.
        if (auto http = connect_to_scheduler()) cupsCancelJob2(http->get(), name_.c_str(), job_, 0);
        job_ = 0;
        sending_ = false;
    }

private:
    Connection http_;
    std::string name_;
    std::string document_name_;
    int job_ = 0;
    bool sending_ = false;
};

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
            if (cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND) return names;  // no printer at all
            return std::unexpected(last_cups_error());
        }
        if (!accepted(ippGetStatusCode(response.get())) && ippGetStatusCode(response.get()) != IPP_STATUS_ERROR_NOT_FOUND)
            return std::unexpected(last_cups_error());
        for (ipp_attribute_t* a = ippFindAttribute(response.get(), "printer-name", IPP_TAG_NAME); a;
             a = ippFindNextAttribute(response.get(), "printer-name", IPP_TAG_NAME)) {
            if (const char* name = ippGetString(a, 0, nullptr)) names.emplace_back(name);
        }
        return names;
    }

    std::optional<std::string> default_printer() override {
        auto http = connect_to_scheduler();
        if (!http) return std::nullopt;
        const char* name = cupsGetDefault2(http->get());
        if (!name) return std::nullopt;
        return std::string(name);
    }

    std::expected<std::unique_ptr<SpoolerPrinter>, SystemError> open_printer(const std::string& name) override {
        auto http = connect_to_scheduler();
        if (!http) return std::unexpected(http.error());
        // Like opening a printer elsewhere, this fails for a queue that is gone.
        ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printer_uri(name).c_str());
        ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-name");
        IppMessage response(cupsDoRequest(http->get(), request, "/"));
        if (!response || !accepted(ippGetStatusCode(response.get()))) return std::unexpected(last_cups_error());
        return std::make_unique<CupsPrinter>(std::move(*http), name);
    }
};

}  // namespace

Spooler& system_spooler() {
    static CupsSpooler spooler;
    return spooler;
}

std::optional<MediaSizeMm> cups_default_media(const std::string& printer) {
    auto http = connect_to_scheduler();
    if (!http) return std::nullopt;
    std::unique_ptr<cups_dest_t, DestFreer> dest(cupsGetNamedDest(http->get(), printer.c_str(), nullptr));
    if (!dest) return std::nullopt;
    std::unique_ptr<cups_dinfo_t, DestInfoFreer> info(cupsCopyDestInfo(http->get(), dest.get()));
    cups_size_t size{};
    if (!info || !cupsGetDestMediaDefault(http->get(), dest.get(), info.get(), 0, &size)) {
        // A queue without a driver lists no media, but keeps its default
        // paper as the option "media", a self-describing or legacy name.
        const char* media = cupsGetOption("media", dest->num_options, dest->options);
        if (!media) return std::nullopt;
        pwg_media_t* known = pwgMediaForPWG(media);
        if (!known) known = pwgMediaForLegacy(media);
        if (!known) return std::nullopt;
        size.width = known->width;
        size.length = known->length;
    }
    if (size.width <= 0 || size.length <= 0) return std::nullopt;
    return MediaSizeMm{size.width / 100.0, size.length / 100.0};  // CUPS counts hundredths of a millimetre
}

}  // namespace qel::platform

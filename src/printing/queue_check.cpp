/*
 * Asks the spooler once for a queue's state and turns an unreadable, stopped or refusing queue
 * into the text for the page.
 */
#include "printing/queue_check.h"

#include "printing/system_error_text.h"

namespace qel::printing {

std::string queue_stopped_text(const std::string& printer) {
    return "เครื่องพิมพ์ \"" + printer + "\" หยุดทำงานอยู่ จึงไม่ได้ส่งงานไป";
}

std::string queue_refusing_text(const std::string& printer) {
    return "เครื่องพิมพ์ \"" + printer + "\" ไม่รับงานพิมพ์อยู่ จึงไม่ได้ส่งงานไป";
}

std::expected<platform::QueueStatus, std::string> ready_queue(platform::Spooler& spooler, const std::string& printer) {
    auto status = spooler.queue_status(printer);
    if (!status)
        return std::unexpected("อ่านสถานะเครื่องพิมพ์ \"" + printer + "\" ไม่ได้: " + system_error_text(status.error()));
    // Tested before the refusal, so a queue that is both stopped and refusing is reported as
    // stopped.
    if (status->stopped) return std::unexpected(queue_stopped_text(printer));
    if (!status->accepting_jobs) return std::unexpected(queue_refusing_text(printer));
    return *status;
}

}  // namespace qel::printing

#include "printing/raw_job.h"

#include "printing/system_error_text.h"

namespace qel::printing {

std::expected<std::unique_ptr<platform::SpoolerPrinter>, std::string> send_raw_job(
    platform::Spooler& spooler, const std::string& printer, std::string_view job_name,
    std::span<const std::uint8_t> bytes) {
    auto opened = spooler.open_printer(printer);
    if (!opened)
        return std::unexpected("เปิดเครื่องพิมพ์ " + printer + " ไม่ได้: " + system_error_text(opened.error()));
    // Closed when it goes out of scope, on every path.
    std::unique_ptr<platform::SpoolerPrinter> handle = std::move(*opened);

    if (!handle->start_document({std::string(job_name)})) return std::unexpected("เริ่มงานพิมพ์ไม่ได้");
    if (auto page = handle->start_page(); !page) {
        const std::string text = "เริ่มหน้าพิมพ์ไม่ได้: " + system_error_text(page.error());
        // A job without its page would wait in the queue for ever.
        handle->cancel_document();
        return std::unexpected(text);
    }
    auto written = handle->write(bytes);  // once: no retry, no resending of a remainder
    (void)handle->end_page();
    auto handed_over = handle->end_document();
    if (!written || *written != bytes.size()) return std::unexpected("ส่งคำสั่งไปเครื่องพิมพ์ไม่ครบ");
    // The bytes count as sent only when the spooler accepted the document.
    if (!handed_over) {
        handle->cancel_document();  // whatever the scheduler kept of it
        return std::unexpected("ส่งคำสั่งไปเครื่องพิมพ์ไม่ครบ: " + system_error_text(handed_over.error()));
    }
    return handle;
}

}  // namespace qel::printing

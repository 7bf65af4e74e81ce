#include "printing/cash_drawer.h"

#include "printing/printer_name.h"
#include "printing/system_error_text.h"

namespace qel::printing {

std::expected<void, std::string> open_cash_drawer(platform::Spooler& spooler, std::string_view printer) {
    auto name = validate_printer_name(spooler, printer);
    if (!name) return std::unexpected(name.error());

    auto opened = spooler.open_printer(*name);
    if (!opened)
        return std::unexpected("เปิดเครื่องพิมพ์ " + *name + " ไม่ได้: " + system_error_text(opened.error()));
    // Closed when it goes out of scope, on every path.
    std::unique_ptr<platform::SpoolerPrinter> handle = std::move(*opened);

    if (!handle->start_document({std::string(kCashDrawerJobName)})) return std::unexpected("เริ่มงานพิมพ์ไม่ได้");
    if (auto page = handle->start_page(); !page) {
        const std::string text = "เริ่มหน้าพิมพ์ไม่ได้: " + system_error_text(page.error());
        // A job without its page would wait in the queue for ever.
        handle->cancel_document();
        return std::unexpected(text);
    }
    auto written = handle->write(kDrawerPulse);  // once: no retry, no resending of a remainder
    (void)handle->end_page();
    auto handed_over = handle->end_document();
    if (!written || *written != kDrawerPulse.size()) return std::unexpected("ส่งคำสั่งไปเครื่องพิมพ์ไม่ครบ");
    // The pulse counts as sent only when the spooler accepted the document.
    if (!handed_over) {
        handle->cancel_document();  // whatever the scheduler kept of it
        return std::unexpected("ส่งคำสั่งไปเครื่องพิมพ์ไม่ครบ: " + system_error_text(handed_over.error()));
    }
    return {};
}

}  // namespace qel::printing

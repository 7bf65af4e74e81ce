/*
 * Takes one page from PDF to paper: it is rendered in grey at the dot width of the paper,
 * dithered, packed into ESC/POS bytes and sent as a raw job. The open handle of that job is then
 * polled until the queue reports an end or the deadline passes.
 */
#include "printing/receipt_print.h"

#include <algorithm>
#include <thread>

#include "printing/print_outcome.h"
#include "printing/raw_job.h"
#include "printing/receipt_raster.h"
#include "printing/system_error_text.h"

namespace qel::printing {
namespace {

std::string with_reason(std::string text, const std::string& reason) {
    if (!reason.empty()) text += ": " + reason;
    return text;
}

}  // namespace

PrintReply follow_receipt_job(platform::SpoolerPrinter& job, const std::string& printer,
                              std::chrono::steady_clock::time_point deadline, std::chrono::steady_clock::duration poll) {
    for (;;) {
        // A status that cannot be read is asked again until the deadline.
        if (auto status = job.job_status()) {
            switch (status->progress) {
                case platform::JobProgress::completed: return PrintReply::success("printed:" + printer);
                // The scheduler has already ended this job, so nothing is left to cancel, unlike a
                // stopped one.
                case platform::JobProgress::cancelled:
                    return PrintReply::failure(with_reason(
                        "พิมพ์ไม่สำเร็จ ระบบพิมพ์ยกเลิกงานที่ส่งไปเครื่องพิมพ์ \"" + printer + "\"", status->message));
                case platform::JobProgress::stopped:
                    job.cancel_document();
                    return PrintReply::failure(with_reason(
                        "พิมพ์ไม่สำเร็จ เครื่องพิมพ์ \"" + printer + "\" หยุดทำงานระหว่างพิมพ์", status->message));
                case platform::JobProgress::waiting:
                case platform::JobProgress::printing: break;
            }
        }
        // The clock is read after the status, so even a deadline that has already passed allows
        // one look at the job, and a completion found then still counts.
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            job.cancel_document();
            return PrintReply::failure(std::string(kNoPrintAnswerText));
        }
        // The last sleep is cut to the time left: with a poll of 100 ms and 30 ms to go it lasts
        // 30 ms, and the status is asked once more before giving up.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(poll, deadline - now));
    }
}

PrintReply print_receipt_page(const ReceiptPage& page, platform::Spooler& spooler,
                              platform::PdfRasterizer& rasterizer, std::chrono::steady_clock::time_point deadline,
                              std::chrono::steady_clock::duration poll) {
    auto grey = rasterizer.render(page.pdf, receipt_dots_across(page.paper_width_mm), kReceiptDotsPerInch);
    if (!grey)
        return PrintReply::failure("แปลงหน้าเป็นภาพสำหรับเครื่องพิมพ์ใบเสร็จไม่ได้: " + system_error_text(grey.error()));
    const std::vector<std::uint8_t> bytes = escpos_raster_job(dither(*grey));
    auto sent = send_raw_job(spooler, page.printer, kReceiptJobName, bytes);
    if (!sent) return PrintReply::failure(std::move(sent.error()));
    // `sent` owns the handle, which therefore stays open while the job is followed. Drawing and
    // sending have already used up part of the time before `deadline`.
    return follow_receipt_job(**sent, page.printer, deadline, poll);
}

}  // namespace qel::printing

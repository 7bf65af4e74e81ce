#pragma once
// Printing the page on a receipt printer whose queue takes no PDF: the page,
// which the web view printed into a PDF file, is drawn at the printer's
// density, dithered, sent as ESC/POS raster in a raw job, and followed in the
// queue until it has been printed.

#include <chrono>
#include <string>
#include <string_view>

#include "platform/pdf_raster.h"
#include "platform/spooler.h"
#include "printing/print_reply_channel.h"

namespace qel::printing {

inline constexpr std::string_view kReceiptJobName = "Quelvane receipt";
// How often the scheduler is asked how far the job has come.
inline constexpr std::chrono::milliseconds kJobPollInterval{100};

struct ReceiptPage {
    std::string printer;  // a checked name
    double paper_width_mm = 0;
    std::string pdf;  // the page as the web view printed it
};

// "printed:{printer}" once the queue reports the job printed. A failure when
// the page cannot be drawn or sent, when the scheduler cancels, aborts or
// stops the job, or when `deadline` passes first; a job that failed so is
// removed from the queue, so that it does not print later beside a reprint.
PrintReply print_receipt_page(const ReceiptPage& page, platform::Spooler& spooler,
                              platform::PdfRasterizer& rasterizer, std::chrono::steady_clock::time_point deadline,
                              std::chrono::steady_clock::duration poll = kJobPollInterval);

// The following part alone, for a job already handed over.
PrintReply follow_receipt_job(platform::SpoolerPrinter& job, const std::string& printer,
                              std::chrono::steady_clock::time_point deadline, std::chrono::steady_clock::duration poll);

}  // namespace qel::printing

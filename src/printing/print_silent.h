#pragma once
// Printing the calling window's page without a dialog, to a named printer at
// a paper size in millimetres or into a PDF file. The check and the hand-over
// run on the caller's thread (a worker of the task runtime); the print runs
// on the UI thread; the wait for its outcome runs on the blocking pool.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/pdf_raster.h"
#include "platform/spooler.h"
#include "platform/web_print.h"
#include "printing/print_outcome.h"
#include "printing/receipt_print.h"
#include "support/task_runtime.h"

namespace qel::printing {

struct PrintSilentRequest {
    std::string window_label;  // the calling window
    std::string printer;
    double width_mm = 0;
    double height_mm = 0;
    std::optional<std::string> pdf;  // absent: print to `printer`
};

// What a print reaches of the system.
struct PrintPlatform {
    platform::Spooler& spooler;
    platform::WebPrintViews& views;
    std::filesystem::path documents;  // PDF files go below it
    std::chrono::steady_clock::duration answer_limit = kPrintAnswerLimit;
    // Pages for queues that take no PDF are drawn with it.
    platform::PdfRasterizer& rasterizer = platform::system_pdf_rasterizer();
    std::chrono::steady_clock::duration job_poll = kJobPollInterval;
};

PrintPlatform system_print_platform();

// "printed:{printer}" or "pdf:{path}", or the failure text.
using PrintSilentDone = std::move_only_function<void(std::expected<std::string, std::string>)>;

// Calls `done` exactly once: at once when the request fails its checks (the
// printer's name, then that its queue runs and accepts jobs) or cannot be
// handed to the UI thread, else on a runtime worker with the print's outcome.
// A queue that takes no PDF (a receipt printer on a raw queue) is sent the
// page as ESC/POS raster, and its answer waits until the queue has printed
// it, within the same time limit.
void print_silent(PrintSilentRequest request, const PrintPlatform& platform, TaskRuntime& runtime,
                  PrintSilentDone done);

}  // namespace qel::printing

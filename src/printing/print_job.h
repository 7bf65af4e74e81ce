#pragma once
// The job a silent print hands to the UI thread, and its run there with the
// calling window's web view.

#include <optional>
#include <string>

#include "platform/web_print.h"
#include "printing/print_reply_channel.h"

namespace qel::printing {

struct PrintJob {
    PrintReplySender handler_sender;  // copied into the completion handler
    PrintReplySender error_sender;    // carries the run's own failure
    std::string printer;              // the checked name; "" when printing into a PDF file
    std::optional<std::string> pdf;   // the path as the page gave it
    std::string pdf_output;           // the checked file the PDF is written to
    double width_mm = 0;
    double height_mm = 0;
};

// Both sides above this are a page size; otherwise the printer's own paper.
inline constexpr double kSmallestPageSideMm = 10;

// Starts the print on `view` (UI thread) without waiting for it. Its outcome
// comes through the completion handler; a failure up to and including the
// print call is sent on the job's error sender instead. The job is released
// on every path before this returns.
void print_on_web_view(PrintJob job, platform::WebPrintView& view);

// The job as a task for the UI thread: destroying it unrun releases both
// senders.
class PrintJobTask : public platform::WebPrintTask {
public:
    explicit PrintJobTask(PrintJob job) : job_(std::move(job)) {}
    void run(platform::WebPrintView& view) override;

private:
    std::optional<PrintJob> job_;
};

}  // namespace qel::printing

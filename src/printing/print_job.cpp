/*
 * Runs a silent print with a web view: opens the page, builds the settings, then starts either a
 * print to a named printer or a print into a PDF file. The first required step that fails ends the
 * run, and its text goes out on the error sender. Once a print has started, its answer comes later
 * from the completion lambda, through the handler sender.
 */
#include "printing/print_job.h"

#include <memory>
#include <utility>

#include "printing/print_outcome.h"
#include "printing/system_error_text.h"

namespace qel::printing {
namespace {

using platform::SystemError;

std::string view_unavailable_text(const SystemError& error) {
    return "เปิด WebView2 ไม่ได้: " + system_error_text(error);
}

std::string too_old_text(const SystemError& error) {
    return "WebView2 ในเครื่องเก่าเกินไป อัปเดต Microsoft Edge WebView2 ก่อน: " + system_error_text(error);
}

// The settings every silent print has, and the page size when both sides
// were given. A setting that fails only does not take effect.
void apply_settings(platform::WebPrintSettings& settings, const PrintJob& job) {
    (void)settings.set_print_backgrounds(true);
    (void)settings.set_header_and_footer(false);
    for (auto edge : {platform::PageEdge::top, platform::PageEdge::bottom, platform::PageEdge::left,
                      platform::PageEdge::right})
        (void)settings.set_margin(edge, 0.0);
    // Both sides must exceed 10 mm: 80 x 10 keeps the default paper, while 80 x 200 is set as
    // about 3.15 x 7.87, the millimetres divided by 25.4 to give inches.
    if (job.width_mm > kSmallestPageSideMm && job.height_mm > kSmallestPageSideMm) {
        (void)settings.set_page_width(job.width_mm / 25.4);
        (void)settings.set_page_height(job.height_mm / 25.4);
        (void)settings.set_portrait();
        // The custom media size needs the extended settings; without them the print still goes on,
        // since the size is optional.
        if (settings.check_extended_settings()) (void)settings.set_custom_media_size();
    }
}

// The failure text of the first step that failed, or nothing when the print
// was started.
std::optional<std::string> start_print(const PrintJob& job, platform::WebPrintView& view) {
    if (auto opened = view.open_page(); !opened) return view_unavailable_text(opened.error());
    if (auto support = view.check_print_settings_support(); !support) return too_old_text(support.error());
    auto created = view.create_print_settings();
    if (!created) return system_error_text(created.error());
    std::unique_ptr<platform::WebPrintSettings> settings = std::move(*created);
    apply_settings(*settings, job);

    if (!job.pdf) {
        // The printer's name also needs the extended settings, but here their absence ends the
        // run: going on would print without the chosen printer.
        if (auto extended = settings->check_extended_settings(); !extended) return system_error_text(extended.error());
        if (auto named = settings->set_printer_name(job.printer); !named) return system_error_text(named.error());
        if (auto support = view.check_printer_support(); !support) return too_old_text(support.error());
        // The lambda owns copies of the sender and the name, because the job is gone by the time a
        // later outcome arrives.
        auto printed = view.print(*settings, [completion = PrintCompletion{job.handler_sender, job.printer}](
                                                  platform::PrintOutcome outcome) mutable {
            on_print_done(std::move(completion), outcome);
        });
        if (!printed) return system_error_text(printed.error());
        return std::nullopt;
    }
    if (auto support = view.check_pdf_support(); !support) return system_error_text(support.error());
    // The file is written to the checked pdf_output, while the reply names job.pdf, the path from
    // the request.
    auto printed = view.print_to_pdf(job.pdf_output, *settings,
                                     [completion = PrintCompletion{job.handler_sender, *job.pdf}](
                                         platform::PdfOutcome outcome) mutable {
                                         on_print_to_pdf_done(std::move(completion), outcome);
                                     });
    if (!printed) return system_error_text(printed.error());
    return std::nullopt;
}

}  // namespace

void print_on_web_view(PrintJob job, platform::WebPrintView& view) {
    // The handler is released inside start_print, whatever the print call
    // returned; then the run's own failure, if any, and then the job.
    if (auto failure = start_print(job, view)) (void)job.error_sender.send(PrintReply::failure(std::move(*failure)));
}

void PrintJobTask::run(platform::WebPrintView& view) {
    if (!job_) return;  // runs once
    PrintJob job = std::move(*job_);
    // Moving out of the optional leaves it engaged, so this reset is what makes the check above
    // stop a second run from using moved-from senders.
    job_.reset();
    print_on_web_view(std::move(job), view);
}

}  // namespace qel::printing

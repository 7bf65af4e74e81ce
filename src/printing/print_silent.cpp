#include "printing/print_silent.h"

#include <memory>
#include <utility>

#include "platform/scratch_folder.h"
#include "platform/user_folders.h"
#include "printing/pdf_path.h"
#include "printing/print_job.h"
#include "printing/printer_name.h"
#include "printing/queue_check.h"
#include "printing/system_error_text.h"

namespace qel::printing {

PrintPlatform system_print_platform() {
    return PrintPlatform{platform::system_spooler(), platform::system_web_print_views(), platform::documents_folder()};
}

namespace {

// The page size a receipt is drawn at: the one asked for, else the queue's
// own paper, else none (the web view's default paper).
std::optional<platform::MediaSizeMm> receipt_paper(const PrintSilentRequest& request,
                                                   const platform::QueueStatus& queue) {
    if (request.width_mm > kSmallestPageSideMm && request.height_mm > kSmallestPageSideMm)
        return platform::MediaSizeMm{request.width_mm, request.height_mm};
    return queue.default_media;
}

// What is left to do once the web view has printed the page into a file.
struct ReceiptStep {
    platform::ScratchFolder folder;  // holds the page's PDF until the job is sent
    ReceiptPage page;
};

}  // namespace

void print_silent(PrintSilentRequest request, const PrintPlatform& platform, TaskRuntime& runtime,
                  PrintSilentDone done) {
    std::string printer;  // stays "" for a PDF
    std::string pdf_output;
    std::optional<ReceiptStep> receipt;
    if (!request.pdf) {
        auto checked = validate_printer_name(platform.spooler, request.printer);
        if (!checked) return done(std::unexpected(checked.error()));
        printer = std::move(*checked);
        auto queue = ready_queue(platform.spooler, printer);
        if (!queue) return done(std::unexpected(queue.error()));
        if (!queue->takes_pages) {
            auto folder = platform::ScratchFolder::create();
            if (!folder)
                return done(std::unexpected("เตรียมไฟล์ชั่วคราวสำหรับพิมพ์ไม่ได้: " + system_error_text(folder.error())));
            const auto paper = receipt_paper(request, *queue);
            if (paper) {
                request.width_mm = paper->width;
                request.height_mm = paper->height;
            }
            // The web view prints the page into the scratch folder; the
            // printer gets dots drawn from that file.
            pdf_output = (folder->path() / "page.pdf").string();
            request.pdf = pdf_output;
            ReceiptPage page{std::exchange(printer, {}), paper ? paper->width : 80.0, pdf_output};
            receipt.emplace(ReceiptStep{std::move(*folder), std::move(page)});
        }
    } else {
        auto output = pdf_output_path(*request.pdf, platform.documents);
        if (!output) return done(std::unexpected(output.error()));
        pdf_output = std::move(*output);
    }

    auto [handler_sender, receiver] = make_print_reply_channel();
    PrintReplySender error_sender = handler_sender;
    auto task = std::make_unique<PrintJobTask>(PrintJob{std::move(handler_sender), std::move(error_sender),
                                                        std::move(printer), std::move(request.pdf),
                                                        std::move(pdf_output), request.width_mm, request.height_mm});
    // A job that was not posted is released here, with both its senders;
    // the receiver goes with this frame and no wait is started.
    if (auto posted = platform.views.post(request.window_label, std::move(task)); !posted)
        return done(std::unexpected(posted.error()));

    runtime.spawn_blocking<PrintReply>(
        [receiver = std::move(receiver), limit = platform.answer_limit, receipt = std::move(receipt),
         &spooler = platform.spooler, &rasterizer = platform.rasterizer, poll = platform.job_poll]() mutable {
            // One limit for the whole print: a receipt's job is followed
            // only as long as is left of it.
            const auto deadline = std::chrono::steady_clock::now() + limit;
            // The scratch folder goes when this work ends, before the answer.
            const std::optional<ReceiptStep> step = std::exchange(receipt, std::nullopt);
            PrintReply reply = wait_print_result(std::move(receiver), limit);
            if (!step || !reply.succeeded) return reply;
            return print_receipt_page(step->page, spooler, rasterizer, deadline, poll);
        },
        [done = std::move(done)](std::expected<PrintReply, TaskFault> waited) mutable {
            if (!waited) return done(std::unexpected(waited.error().text));
            if (waited->succeeded) return done(std::move(waited->text));
            done(std::unexpected(std::move(waited->text)));
        });
}

}  // namespace qel::printing

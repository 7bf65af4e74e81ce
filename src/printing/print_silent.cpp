#include "printing/print_silent.h"

#include <memory>
#include <utility>

#include "platform/user_folders.h"
#include "printing/pdf_path.h"
#include "printing/print_job.h"
#include "printing/printer_name.h"

namespace qel::printing {

PrintPlatform system_print_platform() {
    return PrintPlatform{platform::system_spooler(), platform::system_web_print_views(), platform::documents_folder()};
}

void print_silent(PrintSilentRequest request, const PrintPlatform& platform, TaskRuntime& runtime,
                  PrintSilentDone done) {
    std::string printer;  // stays "" for a PDF
    std::string pdf_output;
    if (!request.pdf) {
        auto checked = validate_printer_name(platform.spooler, request.printer);
        if (!checked) return done(std::unexpected(checked.error()));
        printer = std::move(*checked);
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
        [receiver = std::move(receiver), limit = platform.answer_limit]() mutable {
            return wait_print_result(std::move(receiver), limit);
        },
        [done = std::move(done)](std::expected<PrintReply, TaskFault> waited) mutable {
            if (!waited) return done(std::unexpected(waited.error().text));
            if (waited->succeeded) return done(std::move(waited->text));
            done(std::unexpected(std::move(waited->text)));
        });
}

}  // namespace qel::printing

/*
 * Maps what the web view reports about a finished print to one PrintReply and sends it on the
 * completion's channel, while wait_print_result blocks on the other end until a reply, a
 * disconnect or the deadline.
 */
#include "printing/print_outcome.h"

#include <variant>

#include "printing/system_error_text.h"

namespace qel::printing {

void on_print_done(PrintCompletion completion, const platform::PrintOutcome& outcome) {
    PrintReply reply;
    // A reported failure takes precedence, so the status counts only without one. Statuses other
    // than the two named here end in the general failure text.
    if (outcome.failure) reply = PrintReply::failure(system_error_text(*outcome.failure));
    else if (outcome.status == static_cast<int>(platform::PrintStatus::succeeded))
        reply = PrintReply::success("printed:" + completion.target);
    else if (outcome.status == static_cast<int>(platform::PrintStatus::printer_unavailable))
        reply = PrintReply::failure("หาเครื่องพิมพ์ \"" + completion.target + "\" ไม่เจอ หรือเครื่องพิมพ์ไม่พร้อม");
    else reply = PrintReply::failure("พิมพ์ไม่สำเร็จ");
    (void)completion.sender.send(std::move(reply));  // nobody waits any more: dropped
}

void on_print_to_pdf_done(PrintCompletion completion, const platform::PdfOutcome& outcome) {
    PrintReply reply;
    if (outcome.failure) reply = PrintReply::failure(system_error_text(*outcome.failure));
    else if (outcome.succeeded) reply = PrintReply::success("pdf:" + completion.target);
    else reply = PrintReply::failure("พิมพ์ลง PDF ไม่สำเร็จ");
    (void)completion.sender.send(std::move(reply));
}

PrintReply wait_print_result(PrintReplyReceiver receiver, std::chrono::steady_clock::duration limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto received = receiver.receive_until(deadline);
    if (auto* reply = std::get_if<PrintReply>(&received)) return std::move(*reply);
    // Timed out and disconnected both end here with the same text; a disconnect does so at once,
    // without using up the limit.
    return PrintReply::failure(std::string(kNoPrintAnswerText));
}

}  // namespace qel::printing

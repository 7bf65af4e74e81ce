#pragma once
// Turning a print's outcome into its one answer, and the bounded wait for it.

#include <chrono>
#include <string>

#include "platform/web_print.h"
#include "printing/print_reply_channel.h"

namespace qel::printing {

inline constexpr std::chrono::seconds kPrintAnswerLimit{90};
inline constexpr std::string_view kNoPrintAnswerText = "เครื่องพิมพ์ไม่ตอบภายใน 90 วินาที";

// The state of one completion handler: its own sender and the target (the
// printer, or the PDF path).
struct PrintCompletion {
    PrintReplySender sender;
    std::string target;
};

// The completion handlers: each sends its one reply (a failed send is
// dropped) and releases the completion.
void on_print_done(PrintCompletion completion, const platform::PrintOutcome& outcome);
void on_print_to_pdf_done(PrintCompletion completion, const platform::PdfOutcome& outcome);

// The first reply on the channel, or the time-out text when none comes
// within `limit` (counted from now) or every sender went without one. The
// receiver is released before this returns.
PrintReply wait_print_result(PrintReplyReceiver receiver,
                             std::chrono::steady_clock::duration limit = kPrintAnswerLimit);

}  // namespace qel::printing

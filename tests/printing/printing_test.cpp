// Printing without a real printer or web view: the name check, the printer
// list, the error text, the cash-drawer job's spooler calls, the reply channel
// and its wait, the print's steps on the web view (with the failures only
// another platform's web view produces), and the command end to end on the
// task runtime.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <thread>

#include "escpos_raster_reader.h"
#include "fake_printing.h"
#include "printing/cash_drawer.h"
#include "printing/installed_printers.h"
#include "printing/pdf_path.h"
#include "printing/print_job.h"
#include "printing/print_outcome.h"
#include "printing/printer_name.h"
#include "printing/printing_commands.h"
#include "printing/queue_check.h"
#include "printing/receipt_print.h"
#include "printing/receipt_raster.h"
#include "printing/system_error_text.h"

namespace qel::printing {
namespace {

using testing::FakeRasterizer;
using testing::FakeSpooler;
using testing::FakeWebPrintView;
using testing::FakeWebPrintViews;
namespace stdfs = std::filesystem;

// Joins whole copies of the piece, so a multi-byte character is never cut: the length in bytes is
// the piece's bytes times the count, and a count of zero gives an empty string.
std::string repeat(std::string_view piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// The Thai letter takes three bytes in UTF-8, so this name sits exactly on the limit of the name
// check. One letter more makes 303 bytes, which shows that the rule counts bytes and not
// characters.
const std::string kThai100 = repeat("ก", 100);  // 300 bytes

TEST(PrinterNameCheck, TrimsChecksFormAndMatchesExactly) {
    FakeSpooler spooler;
    // The spaced entry is in the list on purpose although no request can match it: the request is
    // trimmed and the listed name is not. The no-break space inside the last name shows that only
    // control characters, and not unusual spaces, are refused in the middle of a name.
    spooler.names = {"Receipt", "HP", " Spaced ", kThai100, "a\u00A0b"};
    const std::string invalid = "ชื่อเครื่องพิมพ์ไม่ถูกต้อง";
    struct Case {
        std::string name;
        std::expected<std::string, std::string> expected;
        // True when the name has a valid form, so that only the printer list can decide. A name of
        // bad form has to be refused without the list being read at all.
        bool asks_spooler;
    };
    // Trimming comes before the form check, so U+0085 at the edge is removed while the same
    // character in the middle is refused as a control character. The 0x7F literal is split in two
    // because the following letter e would otherwise be read as part of the hex escape. The name
    // with a NUL is built with an explicit length of 8, since a plain literal would end at the
    // NUL.
    const Case cases[] = {
        {"  Receipt\t", "Receipt", true},
        {"\u0085\nReceipt\u3000", "Receipt", true},
        {"receipt", std::unexpected("ไม่พบเครื่องพิมพ์ \"receipt\" ในเครื่องนี้"), true},
        {"hp", std::unexpected("ไม่พบเครื่องพิมพ์ \"hp\" ในเครื่องนี้"), true},
        {" Spaced ", std::unexpected("ไม่พบเครื่องพิมพ์ \"Spaced\" ในเครื่องนี้"), true},
        {kThai100, kThai100, true},
        {"a\u00A0b", "a\u00A0b", true},
        {"", std::unexpected(invalid), false},
        {" \t ", std::unexpected(invalid), false},
        {kThai100 + "ก", std::unexpected(invalid), false},
        {repeat("x", 301), std::unexpected(invalid), false},
        {"Rec\neipt", std::unexpected(invalid), false},
        {"Rec\teipt", std::unexpected(invalid), false},
        {"Rec\u0085eipt", std::unexpected(invalid), false},
        {"Rec\u009Beipt", std::unexpected(invalid), false},
        {"Rec\x7F" "eipt", std::unexpected(invalid), false},
        {"Re\"ceipt", std::unexpected(invalid), false},
        {std::string("Rec\0eipt", 8), std::unexpected(invalid), false},
    };
    for (const Case& c : cases) {
        // The fake is shared by the cases, so its count of list reads starts again for each one.
        // Without this the check for exactly one read would hold only for the first case that
        // asks.
        spooler.lists = 0;
        EXPECT_EQ(validate_printer_name(spooler, c.name), c.expected) << c.name;
        EXPECT_EQ(spooler.lists, c.asks_spooler ? 1 : 0) << c.name;
    }
    // 300 bytes pass the length rule and then need a match.
    EXPECT_EQ(validate_printer_name(spooler, repeat("x", 300)),
              std::unexpected("ไม่พบเครื่องพิมพ์ \"" + repeat("x", 300) + "\" ในเครื่องนี้"));

    // A list that cannot be read gives its own text and not the "not found" one, although this
    // name is among the fake's names. The code 1030 is 0x406 and is shown as eight hex digits.
    spooler.list_failure = platform::SystemError{1030, "No destinations added."};
    EXPECT_EQ(validate_printer_name(spooler, "Receipt"),
              std::unexpected("อ่านรายชื่อเครื่องพิมพ์ไม่ได้: No destinations added. (0x00000406)"));
}

TEST(PrinterList, SortsDropsAndKeepsEveryTextValid) {
    FakeSpooler spooler;
    // Five of these eleven entries survive. The second Zeta is a duplicate, three entries hold
    // nothing but white space, and two are not valid UTF-8: one has the bytes FF and FE, the other
    // ends in the middle of a two-byte character. The entry with spaces at its edges keeps them,
    // as the list reports names untrimmed.
    spooler.names = {"Zeta", "เครื่องพิมพ์", "hp", "HP", "Zeta", "   ", "\u3000", "\n\n", "bad\xFF\xFEname",
                     " edge ", "caf\xC3"};
    // The default printer is treated differently from the names: it is not dropped for its bad
    // bytes, but each of the two becomes U+FFFD, so the text built from the list stays valid
    // UTF-8.
    spooler.default_name = "bad\xFF\xFEname";
    auto list = installed_printers(spooler);
    ASSERT_TRUE(list);
    // The order is by byte value, with no regard to language or case: space (0x20), H (0x48), Z
    // (0x5A), h (0x68), then the Thai name, whose first byte is 0xE0.
    EXPECT_EQ(list->names, (std::vector<std::string>{" edge ", "HP", "Zeta", "hp", "เครื่องพิมพ์"}));
    EXPECT_EQ(list->default_name, "bad\uFFFD\uFFFDname");
    EXPECT_EQ(printer_list_text(*list),
              "{\"default\":\"bad\uFFFD\uFFFDname\",\"names\":[\" edge \",\"HP\",\"Zeta\",\"hp\",\"เครื่องพิมพ์\"]}");

    FakeSpooler empty;
    // No printers and no default are a valid answer with both keys present, not an error.
    EXPECT_EQ(printer_list_text(*installed_printers(empty)), R"({"default":"","names":[]})");
}

TEST(PrinterList, FailureIsTheListTextAlone) {
    FakeSpooler spooler;
    // A name is set next to the failure to show that the failure wins and that no partial list
    // comes back.
    spooler.names = {"A"};
    spooler.list_failure = platform::SystemError{111, "Connection refused"};
    EXPECT_EQ(installed_printers(spooler),
              std::unexpected("อ่านรายชื่อเครื่องพิมพ์ไม่ได้: Connection refused (0x0000006F)"));
}

// Trailing white space and line ends are cut from the message before the code is added in
// brackets. A message that is empty or blank leaves the code alone, without brackets. A negative
// code is shown as its 32-bit two's complement: -2147467261 becomes 0x80004003.
TEST(SystemErrorText, MessageAndCodeInOneForm) {
    struct Case {
        platform::SystemError error;
        std::string text;
    };
    const Case cases[] = {
        {{1030, "client-error-not-found\r\n \t"}, "client-error-not-found (0x00000406)"},
        {{-2147467261, "Invalid pointer"}, "Invalid pointer (0x80004003)"},
        {{0, ""}, "0x00000000"},
        {{0, "Success"}, "Success (0x00000000)"},
        {{0x1234, "   "}, "0x00001234"},
    };
    for (const Case& c : cases) EXPECT_EQ(system_error_text(c.error), c.text) << c.text;
}

TEST(CashDrawer, SpoolerCallsAndTextByOutcome) {
    // The full sequence of a job that gets as far as its end. It is also expected after a failed
    // or short write, because the page, the document and the printer are still closed in order
    // then.
    const std::vector<std::string> all = {"open Drawer", "start_document", "start_page", "write",
                                          "end_page",    "end_document",   "close"};
    struct Case {
        std::string failing;
        // How many bytes the fake reports as taken by the write. Unset stands for a write that
        // takes everything.
        std::optional<std::size_t> taken;
        std::vector<std::string> calls;
        std::expected<void, std::string> result;
    };
    const platform::SystemError error{1282, "server-error-not-accepting-jobs"};
    // What has been started decides how a failure is wound up. A failed open needs no close; a
    // failed document start needs only the close; a failed page start or document end also cancels
    // the document, so that no half job stays queued. A failure to end the page changes nothing in
    // the answer. The text for the document start, and the one for a short write, carry no system
    // error.
    const Case cases[] = {
        {"open", {}, {"open Drawer"}, std::unexpected("เปิดเครื่องพิมพ์ Drawer ไม่ได้: server-error-not-accepting-jobs (0x00000502)")},
        {"start_document", {}, {"open Drawer", "start_document", "close"}, std::unexpected("เริ่มงานพิมพ์ไม่ได้")},
        {"start_page", {}, {"open Drawer", "start_document", "start_page", "cancel_document", "close"},
         std::unexpected("เริ่มหน้าพิมพ์ไม่ได้: server-error-not-accepting-jobs (0x00000502)")},
        {"write", {}, all, std::unexpected("ส่งคำสั่งไปเครื่องพิมพ์ไม่ครบ")},
        {"", 4, all, std::unexpected("ส่งคำสั่งไปเครื่องพิมพ์ไม่ครบ")},
        {"end_page", {}, all, {}},
        {"end_document",
         {},
         {"open Drawer", "start_document", "start_page", "write", "end_page", "end_document", "cancel_document", "close"},
         std::unexpected("ส่งคำสั่งไปเครื่องพิมพ์ไม่ครบ: server-error-not-accepting-jobs (0x00000502)")},
        {"", {}, all, {}},
    };
    for (const Case& c : cases) {
        FakeSpooler spooler;
        spooler.names = {"Drawer"};
        if (!c.failing.empty()) spooler.failures[c.failing] = error;
        spooler.bytes_taken = c.taken;
        EXPECT_EQ(open_cash_drawer(spooler, " Drawer "), c.result) << c.failing;
        EXPECT_EQ(spooler.calls, c.calls) << c.failing;
        // The bytes and the document name are compared only in the run without a fault. The pulse
        // is five bytes long, so the case with 4 taken is one byte short and has to be reported as
        // incomplete although no call failed.
        if (c.failing.empty() && !c.taken) {
            EXPECT_EQ(spooler.written, std::vector<std::uint8_t>({0x1B, 0x70, 0x00, 0x19, 0xFA}));
            EXPECT_EQ(spooler.document_name, "Quelvane cash drawer");
        }
    }
    FakeSpooler spooler;
    spooler.names = {"Drawer"};
    // The drawer goes through the same exact name match as printing: a difference in case alone
    // refuses it, and the empty call log shows that the printer was not even opened.
    EXPECT_EQ(open_cash_drawer(spooler, "drawer"), std::unexpected("ไม่พบเครื่องพิมพ์ \"drawer\" ในเครื่องนี้"));
    EXPECT_TRUE(spooler.calls.empty());
}

// Builds only the three flags the tests vary and leaves the other fields of the status at their
// defaults. By default the queue takes pages, so a test for the raster route has to say so
// explicitly.
platform::QueueStatus queue_state(bool stopped, bool accepting_jobs, bool takes_pages = true) {
    platform::QueueStatus queue;
    queue.stopped = stopped;
    queue.accepting_jobs = accepting_jobs;
    queue.takes_pages = takes_pages;
    return queue;
}

TEST(CashDrawer, QueueThatWouldHoldThePulseGetsNone) {
    struct Case {
        platform::QueueStatus queue;
        std::optional<platform::SystemError> failure;
        std::string text;
    };
    // A stopped queue is reported before one that refuses jobs, as the second case shows with both
    // faults at once. The last case has a queue in good order next to the failure, so only the
    // failed status query can be what stops the pulse.
    const Case cases[] = {
        {queue_state(true, true), {}, "เครื่องพิมพ์ \"Drawer\" หยุดทำงานอยู่ จึงไม่ได้ส่งงานไป"},
        {queue_state(true, false), {}, "เครื่องพิมพ์ \"Drawer\" หยุดทำงานอยู่ จึงไม่ได้ส่งงานไป"},
        {queue_state(false, false), {}, "เครื่องพิมพ์ \"Drawer\" ไม่รับงานพิมพ์อยู่ จึงไม่ได้ส่งงานไป"},
        {queue_state(false, true), platform::SystemError{1030, "client-error-not-found"},
         "อ่านสถานะเครื่องพิมพ์ \"Drawer\" ไม่ได้: client-error-not-found (0x00000406)"},
    };
    for (const Case& c : cases) {
        FakeSpooler spooler;
        spooler.names = {"Drawer"};
        spooler.queue = c.queue;
        spooler.queue_failure = c.failure;
        EXPECT_EQ(open_cash_drawer(spooler, " Drawer"), std::unexpected(c.text));
        EXPECT_TRUE(spooler.calls.empty()) << "nothing was opened or queued: " << c.text;
    }
}

TEST(PrintReplyChannel, FirstReplyWinsAndDisconnectEndsTheWaitAtOnce) {
    {
        auto [sender, receiver] = make_print_reply_channel();
        PrintReplySender second = sender;
        // An empty return means the channel took the reply. That holds for the second one too,
        // even though it is never read: a sender learns only whether the receiver still exists,
        // not whether its reply was the first.
        EXPECT_FALSE(second.send(PrintReply::failure("first")));
        EXPECT_FALSE(sender.send(PrintReply::success("second")));
        // The wait takes the receiver over by move and destroys it on return, which is what makes
        // the later send fail. That send returns its own reply instead of losing it silently.
        EXPECT_EQ(wait_print_result(std::move(receiver)), PrintReply::failure("first"));
        // The receiver is gone: a later send hands its reply back.
        EXPECT_EQ(sender.send(PrintReply::success("late")), PrintReply::success("late"));
    }
    {
        // A reply queued before the last sender went is still read.
        auto [sender, receiver] = make_print_reply_channel();
        { PrintReplySender(std::move(sender)).send(PrintReply::success("pdf:/x")); }
        // The temporary took over the only sender and is gone by now, so the channel is already
        // disconnected when the wait starts. A wait that looked at the disconnect before the queue
        // would lose this reply.
        EXPECT_EQ(wait_print_result(std::move(receiver)), PrintReply::success("pdf:/x"));
    }
    {
        // Every sender gone without a reply: the time-out text, long before 90 s.
        auto [sender, receiver] = make_print_reply_channel();
        // The sender is moved twice, into the lambda and then into a local of the thread, so it
        // dies when the thread's function ends. If the test kept a copy, the channel would stay
        // connected and the wait below would run for its full limit.
        std::thread later([s = std::move(sender)]() mutable { PrintReplySender gone(std::move(s)); });
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(wait_print_result(std::move(receiver)), PrintReply::failure("เครื่องพิมพ์ไม่ตอบภายใน 90 วินาที"));
        later.join();
        // The bound is far above the time really needed, so a slow machine does not fail the test,
        // yet well below 90 seconds, so a wait that ran to its limit would.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
    }
    {
        // No reply and a sender still alive: the limit ends the wait.
        auto [sender, receiver] = make_print_reply_channel();
        // The text names 90 seconds whatever limit is passed: here the wait lasts about 20 ms and
        // gives the same answer as a disconnect. Callers cannot tell the two cases apart by the
        // text.
        EXPECT_EQ(wait_print_result(std::move(receiver), std::chrono::milliseconds(20)),
                  PrintReply::failure("เครื่องพิมพ์ไม่ตอบภายใน 90 วินาที"));
    }
}

TEST(PrintOutcome, EveryOutcomeAndItsText) {
    // Calls the handler directly on this thread, so its reply is already queued when the wait
    // begins. The completion owns the only sender, and a handler that sent nothing would show up
    // as the time-out text rather than hang the test.
    auto reply_of = [](auto handler, auto outcome, std::string target) {
        auto [sender, receiver] = make_print_reply_channel();
        handler(PrintCompletion{std::move(sender), std::move(target)}, outcome);
        return wait_print_result(std::move(receiver));
    };
    using platform::PdfOutcome;
    using platform::PrintOutcome;
    // A system error takes precedence over the outcome next to it: below it is paired once with
    // status 0 and once with a PDF result of true, and both runs still fail. Without an error,
    // status 0 is success, status 1 names the printer even when the name is empty, and the other
    // tested values, 2 and 7, share one general text.
    const platform::SystemError error{-2147467259, "Unspecified error"};
    EXPECT_EQ(reply_of(on_print_done, PrintOutcome{{}, 0}, "Receipt"), PrintReply::success("printed:Receipt"));
    EXPECT_EQ(reply_of(on_print_done, PrintOutcome{{}, 1}, "Receipt"),
              PrintReply::failure("หาเครื่องพิมพ์ \"Receipt\" ไม่เจอ หรือเครื่องพิมพ์ไม่พร้อม"));
    EXPECT_EQ(reply_of(on_print_done, PrintOutcome{{}, 1}, ""),
              PrintReply::failure("หาเครื่องพิมพ์ \"\" ไม่เจอ หรือเครื่องพิมพ์ไม่พร้อม"));
    EXPECT_EQ(reply_of(on_print_done, PrintOutcome{{}, 2}, "Receipt"), PrintReply::failure("พิมพ์ไม่สำเร็จ"));
    EXPECT_EQ(reply_of(on_print_done, PrintOutcome{{}, 7}, "Receipt"), PrintReply::failure("พิมพ์ไม่สำเร็จ"));
    EXPECT_EQ(reply_of(on_print_done, PrintOutcome{error, 0}, "Receipt"),
              PrintReply::failure("Unspecified error (0x80004005)"));
    EXPECT_EQ(reply_of(on_print_to_pdf_done, PdfOutcome{{}, true}, "/d/a.pdf"), PrintReply::success("pdf:/d/a.pdf"));
    EXPECT_EQ(reply_of(on_print_to_pdf_done, PdfOutcome{{}, false}, "/d/a.pdf"),
              PrintReply::failure("พิมพ์ลง PDF ไม่สำเร็จ"));
    EXPECT_EQ(reply_of(on_print_to_pdf_done, PdfOutcome{error, true}, "/d/a.pdf"),
              PrintReply::failure("Unspecified error (0x80004005)"));
}

// One run of a job on a fake web view: the reply that reaches the wait and
// the settings the view was given.
struct JobRun {
    PrintReply reply;
    std::vector<std::string> settings;
};

// Plays the part of the web view's event loop in one thread: the job runs, then the handlers it
// left on the view are called with the given outcomes, then the wait collects the reply. An unset
// outcome leaves its handler uncalled. The defaults describe a successful print.
JobRun run_job(FakeWebPrintView& view, std::optional<std::string> pdf, double width = 80, double height = 297,
               std::optional<platform::PrintOutcome> print_outcome = platform::PrintOutcome{},
               std::optional<platform::PdfOutcome> pdf_outcome = platform::PdfOutcome{{}, true}) {
    auto [sender, receiver] = make_print_reply_channel();
    PrintReplySender error_sender = sender;
    // A run into a PDF carries an empty printer name, so a test would notice if the PDF route
    // depended on one.
    const std::string printer = pdf ? "" : "Receipt";
    const std::string output = pdf.value_or("");
    // The task is a temporary, so the senders it still holds are gone after this statement. What
    // remains is whatever the job handed to the view in its handlers. The second sender lets the
    // job report a failure after the first has been moved into a handler.
    PrintJobTask(PrintJob{std::move(sender), std::move(error_sender), printer, pdf, output, width, height}).run(view);
    // Calling the handler as an rvalue uses it up: a completion handler is called at most once. A
    // failed step may have left no handler on the view, hence the check.
    if (view.print_done && print_outcome) std::move (*view.print_done)(*print_outcome);
    if (view.pdf_done && pdf_outcome) std::move (*view.pdf_done)(*pdf_outcome);
    // The release must come before the wait. A handler owns a sender, and while one is alive the
    // channel counts as connected, so the wait would run to its limit of 5 seconds.
    view.print_done.reset();  // a handler never called is released
    view.pdf_done.reset();
    return {wait_print_result(std::move(receiver), std::chrono::seconds(5)), view.settings_log};
}

TEST(PrintOnWebView, SettingsOfThePrint) {
    {
        FakeWebPrintView view;
        JobRun run = run_job(view, std::nullopt);
        EXPECT_EQ(run.reply, PrintReply::success("printed:Receipt"));
        // The sizes reach the view in inches: 80 / 25.4 is 3.1496 and 297 / 25.4 is 11.6929. The
        // whole sequence is compared, so a new or reordered setting has to be entered here as
        // well.
        EXPECT_EQ(run.settings, (std::vector<std::string>{"backgrounds on", "header off", "margin 0 0.000000",
                                                          "margin 1 0.000000", "margin 2 0.000000",
                                                          "margin 3 0.000000", "width 3.1496062992125986",
                                                          "height 11.692913385826772", "portrait", "custom media",
                                                          "printer Receipt"}));
    }
    struct Size {
        double width, height;
        bool applied;
    };
    // The paper size is applied only when both sides are greater than 10 mm: 10 itself is refused,
    // 10.001 is accepted. The two sides stand or fall together, so a height of 10 also keeps the
    // valid width of 80 from being set. A refused size is not an error, since the print still
    // succeeds with the view's own paper.
    for (Size size : {Size{10, 297, false}, Size{80, 10, false}, Size{0, 0, false}, Size{-80, 297, false},
                      Size{10.001, 10.001, true}, Size{297, 210, true}}) {
        FakeWebPrintView view;
        JobRun run = run_job(view, "/d/a.pdf", size.width, size.height);
        EXPECT_EQ(run.reply, PrintReply::success("pdf:/d/a.pdf"));
        const bool has_width = std::ranges::any_of(run.settings, [](auto& s) { return s.starts_with("width"); });
        EXPECT_EQ(has_width, size.applied) << size.width << "x" << size.height;
        EXPECT_FALSE(std::ranges::any_of(run.settings, [](auto& s) { return s.starts_with("printer"); }));
        if (size.width == 297) {
            // Index 6 follows the backgrounds, the header and the four margins. A size wider than
            // it is high keeps its sides as given.
            EXPECT_EQ(run.settings[6], "width 11.692913385826772") << "never swapped";
        }
    }
}

TEST(PrintOnWebView, FailuresOfEachStep) {
    const platform::SystemError empty{0, ""};
    const platform::SystemError no_interface{-2147467261, "Invalid pointer"};
    const platform::SystemError failed{-2147024809, "The parameter is incorrect."};
    const std::string too_old = "WebView2 ในเครื่องเก่าเกินไป อัปเดต Microsoft Edge WebView2 ก่อน: ";
    struct Case {
        std::string step;
        platform::SystemError error;
        bool pdf;
        PrintReply reply;
    };
    // A step counts only for the output that needs it. The extended settings and the printer
    // interface are fatal for a printer and ignored for a PDF, and the PDF interface is the other
    // way round. Width and margin failures are ignored for both outputs. Only the checks for the
    // settings and the printer interface add the advice to update the runtime; a missing PDF
    // interface gives the bare error text.
    const Case cases[] = {
        {"open_page", empty, false, PrintReply::failure("เปิด WebView2 ไม่ได้: 0x00000000")},
        {"open_page", empty, true, PrintReply::failure("เปิด WebView2 ไม่ได้: 0x00000000")},
        {"settings_support", no_interface, false, PrintReply::failure(too_old + "Invalid pointer (0x80004003)")},
        {"settings_support", no_interface, true, PrintReply::failure(too_old + "Invalid pointer (0x80004003)")},
        {"create_settings", empty, true, PrintReply::failure("0x00000000")},
        {"extended", no_interface, false, PrintReply::failure("Invalid pointer (0x80004003)")},
        {"extended", no_interface, true, PrintReply::success("pdf:/d/a.pdf")},
        {"printer", failed, false, PrintReply::failure("The parameter is incorrect. (0x80070057)")},
        {"printer_support", no_interface, false, PrintReply::failure(too_old + "Invalid pointer (0x80004003)")},
        {"printer_support", no_interface, true, PrintReply::success("pdf:/d/a.pdf")},
        {"pdf_support", no_interface, true, PrintReply::failure("Invalid pointer (0x80004003)")},
        {"pdf_support", no_interface, false, PrintReply::success("printed:Receipt")},
        {"print", failed, false, PrintReply::failure("The parameter is incorrect. (0x80070057)")},
        {"print_to_pdf", failed, true, PrintReply::failure("The parameter is incorrect. (0x80070057)")},
        {"width", failed, false, PrintReply::success("printed:Receipt")},
        {"margin", failed, true, PrintReply::success("pdf:/d/a.pdf")},
    };
    for (const Case& c : cases) {
        // Each failure is tried with and without the view holding on to the handler. When it is
        // kept, run_job goes on to call it with a success, which must lose against the failure
        // already in the channel.
        for (bool keep : {true, false}) {
            FakeWebPrintView view;
            view.failures[c.step] = c.error;
            view.keep_handlers = keep;
            // A failed print call's handler that is later called anyway does
            // not change the answer: the run's failure came first.
            JobRun run = run_job(view, c.pdf ? std::optional<std::string>("/d/a.pdf") : std::nullopt);
            EXPECT_EQ(run.reply, c.reply) << c.step << (c.pdf ? " pdf" : " printer");
        }
    }
}

TEST(PrintOnWebView, HandlerReleasedUncalledEndsTheWaitAtOnce) {
    FakeWebPrintView view;
    // Both outcomes are unset, so the printer handler is accepted by the view and then destroyed
    // uncalled. Its sender goes with it, and the wait ends through the disconnect instead of its
    // limit.
    JobRun run = run_job(view, std::nullopt, 80, 297, std::nullopt, std::nullopt);
    EXPECT_EQ(run.reply, PrintReply::failure("เครื่องพิมพ์ไม่ตอบภายใน 90 วินาที"));
}

TEST(ReceiptRaster, DotsAcrossFollowThePaperWidth) {
    // There are only two widths, and the switch lies at 69 mm: 69 still gets 576 dots and 68.9
    // gets 384. Paper far wider than a receipt, such as 210, stays at 576, and 48 does not go
    // below 384.
    const std::pair<double, int> cases[] = {{80, 576}, {79.5, 576}, {72, 576}, {69, 576}, {210, 576},
                                            {68.9, 384}, {58, 384},  {57, 384}, {48, 384}};
    for (auto [paper, dots] : cases) EXPECT_EQ(receipt_dots_across(paper), dots) << paper << " mm";
}

// The pixels lie row by row, one byte each, with 0 for black and 255 for white. The width is
// widened before the multiplication so that the product is not computed in int.
platform::GreyImage uniform_grey(int width, int height, std::uint8_t value) {
    return {width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height, value)};
}

// Counts black dots in a rectangle and divides by its area, so callers must pass a rectangle that
// is not empty and lies inside the image.
double black_share(const DotImage& dots, int left, int top, int width, int height) {
    int black = 0;
    for (int y = top; y < top + height; ++y)
        for (int x = left; x < left + width; ++x) black += dots.black(x, y);
    return static_cast<double>(black) / (width * height);
}

TEST(ReceiptRaster, DitherKeepsBlackWhiteAndTheShareOfGrey) {
    // White and black stay as they are, to the last dot of a row that does
    // not fill its last byte, whose spare bits stay clear.
    for (auto [value, share] : {std::pair<std::uint8_t, double>{255, 0.0}, {0, 1.0}}) {
        const DotImage dots = dither(uniform_grey(13, 5, value));
        ASSERT_EQ(dots.bytes_per_row(), 2);
        EXPECT_EQ(black_share(dots, 0, 0, 13, 5), share);
        // A row of 13 dots takes two bytes. The second holds dots 8 to 12 in its upper five bits,
        // which leaves the three bits under the mask 0x07. They must be clear even in the black
        // image, or the printer would get dots beyond the image's edge.
        for (int y = 0; y < 5; ++y) EXPECT_EQ(dots.bits[y * 2 + 1] & 0x07, 0) << "spare bits of row " << y;
    }
    // Grey becomes its share of black dots, in every part of the image, not
    // only on average.
    for (std::uint8_t value : {32, 96, 128, 160, 224}) {
        const DotImage dots = dither(uniform_grey(96, 96, value));
        // Darker grey means more dots: 32 gives about 0.87 and 224 about 0.12. The image is
        // checked in nine squares of 32 by 32, where the tolerance of 0.03 allows about 30 of the
        // 1024 dots.
        const double expected = 1.0 - value / 255.0;
        for (int top = 0; top < 96; top += 32)
            for (int left = 0; left < 96; left += 32)
                EXPECT_NEAR(black_share(dots, left, top, 32, 32), expected, 0.03)
                    << "grey " << int(value) << " at " << left << "," << top;
    }
    // A black bar on white keeps its place and its edges.
    platform::GreyImage bar = uniform_grey(40, 20, 255);
    for (int y = 5; y < 15; ++y)
        for (int x = 10; x < 30; ++x) bar.pixels[y * 40 + x] = 0;
    // Pure black and pure white leave no error to spread, so the bar comes out dot for dot. Text
    // and bar codes on a receipt depend on edges like these staying sharp.
    const DotImage dots = dither(bar);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            EXPECT_EQ(dots.black(x, y), y >= 5 && y < 15 && x >= 10 && x < 30) << x << "," << y;
}

TEST(ReceiptRaster, JobIsInitialiseRasterBandsThenFeedAndCut) {
    // A small image, byte for byte.
    platform::GreyImage grey = uniform_grey(10, 2, 255);
    grey.pixels[0] = 0;   // row 0, dot 0
    grey.pixels[19] = 0;  // row 1, dot 9
    // A row of 10 dots needs 2 bytes, and the leftmost dot is the highest bit. Dot 0 of the first
    // row therefore gives 0x80 0x00, and dot 9 of the second row is the second bit of the second
    // byte, 0x00 0x40.
    const std::vector<std::uint8_t> expected = {0x1B, 0x40,                                      // ESC @
                                                0x1D, 0x76, 0x30, 0x00, 0x02, 0x00, 0x02, 0x00,  // GS v 0, 2 x 2
                                                0x80, 0x00, 0x00, 0x40,                          // the dots
                                                0x1D, 0x56, 0x42, 0x00};                         // GS V 66 0
    EXPECT_EQ(escpos_raster_job(dither(grey)), expected);

    // A receipt longer than one band: bands of 255 rows and the rest, which
    // read back to the same dots.
    platform::GreyImage tall = uniform_grey(576, 600, 255);
    // Puts one black dot in each row, seven further to the right than in the row above, wrapping
    // at the edge: row 82 has it at 574, row 83 at 5. Rows lost, repeated or shifted where two
    // bands meet would change the picture that is read back.
    for (int y = 0; y < 600; ++y) tall.pixels[y * 576 + (y * 7) % 576] = 0;
    const DotImage dots = dither(tall);
    const std::vector<std::uint8_t> job = escpos_raster_job(dots);
    const std::string bytes(job.begin(), job.end());
    std::vector<int> band_rows;
    // Starts after the two bytes of the initialise command and steps from one band header to the
    // next. The cut command also begins with 0x1D but goes on with 0x56, which ends the loop.
    for (std::size_t at = 2; at + 8 < bytes.size() && bytes[at] == 0x1D && bytes[at + 1] == 0x76;) {
        // The row count is stored low byte first. The cast matters where char is signed: the byte
        // 255 would otherwise be read as -1.
        const int rows = static_cast<std::uint8_t>(bytes[at + 6]) | static_cast<std::uint8_t>(bytes[at + 7]) << 8;
        band_rows.push_back(rows);
        // A band is its 8-byte header plus 72 bytes a row, as 576 dots are 72 bytes. A full band
        // of 255 rows therefore moves the position on by 18368.
        at += 8 + static_cast<std::size_t>(rows) * 72;
    }
    EXPECT_EQ(band_rows, (std::vector<int>{255, 255, 90}));
    // The loop above looks only at the headers. The reader decodes the whole job, so this is the
    // check that the dots themselves survive the split.
    auto read = testing::read_escpos_raster(bytes);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, dots);
}

// A receipt on a fake raw queue: what the printer was sent and the answer.
struct ReceiptRun {
    PrintReply reply;
    FakeSpooler spooler;
    FakeRasterizer rasterizer;
};

// Fills a run in place, so a test can set up the fakes before the call and inspect them
// afterwards. Only the printer names are overwritten here. The limit is turned into a fixed point
// in time when the call is made.
void run_receipt(ReceiptRun& run, double paper_mm = 80,
                 std::chrono::steady_clock::duration limit = std::chrono::seconds(30)) {
    run.spooler.names = {"Receipt"};
    run.reply = print_receipt_page(ReceiptPage{"Receipt", paper_mm, "/scratch/page.pdf"}, run.spooler, run.rasterizer,
                                   std::chrono::steady_clock::now() + limit, std::chrono::milliseconds(1));
}

TEST(ReceiptPrint, PageIsDrawnAtThePrintersWidthAndSentAsItsRaster) {
    for (auto [paper, dots] : {std::pair{80.0, 576}, std::pair{58.0, 384}}) {
        ReceiptRun run;
        run_receipt(run, paper);
        EXPECT_EQ(run.reply, PrintReply::success("printed:Receipt"));
        EXPECT_EQ(run.rasterizer.path, "/scratch/page.pdf");
        EXPECT_EQ(run.rasterizer.width, dots);
        EXPECT_EQ(run.rasterizer.dots_per_inch, 203);
        // The expected bytes are worked out from the image the fake really delivered, so the test
        // checks the path from image to printer without fixing what the fake draws.
        EXPECT_EQ(run.spooler.written, escpos_raster_job(dither(run.rasterizer.image)));
        EXPECT_EQ(run.spooler.document_name, "Quelvane receipt");
        EXPECT_EQ(run.spooler.calls, (std::vector<std::string>{"open Receipt", "start_document", "start_page", "write",
                                                               "end_page", "end_document", "close"}));
    }
    ReceiptRun failed;
    // The page is drawn before the printer is opened. A page that cannot be drawn therefore leaves
    // no trace in the spooler, and there is no job to cancel.
    failed.rasterizer.failure = platform::SystemError{4, "PDF document is damaged"};
    run_receipt(failed);
    EXPECT_EQ(failed.reply,
              PrintReply::failure("แปลงหน้าเป็นภาพสำหรับเครื่องพิมพ์ใบเสร็จไม่ได้: PDF document is damaged (0x00000004)"));
    EXPECT_TRUE(failed.spooler.calls.empty());
}

TEST(ReceiptPrint, AcceptedIsNotPrintedUntilTheQueueSaysSo) {
    using platform::JobProgress;
    using platform::JobStatus;
    using Status = std::expected<JobStatus, platform::SystemError>;
    const Status waiting = JobStatus{JobProgress::waiting, ""};
    const Status printing = JobStatus{JobProgress::printing, ""};
    const Status unreadable = std::unexpected(platform::SystemError{111, "Connection refused"});
    struct Case {
        std::vector<Status> statuses;
        PrintReply reply;
        bool cancelled;  // taken out of the queue so that it cannot print later
    };
    // A status that cannot be read is not a verdict: asking goes on, and a later "completed" still
    // counts. A job the queue has cancelled itself is not cancelled again, while a stopped queue
    // or the end of the time limit must take the job out. The queue's reason follows after a colon
    // and is left off with its colon when empty. A lone waiting or unreadable status stands for a
    // queue that never gets any further.
    const Case cases[] = {
        {{waiting, printing, JobStatus{JobProgress::completed, ""}}, PrintReply::success("printed:Receipt"), false},
        {{unreadable, JobStatus{JobProgress::completed, ""}}, PrintReply::success("printed:Receipt"), false},
        {{printing, JobStatus{JobProgress::cancelled, "The printer is not responding."}},
         PrintReply::failure("พิมพ์ไม่สำเร็จ ระบบพิมพ์ยกเลิกงานที่ส่งไปเครื่องพิมพ์ \"Receipt\": The printer is not responding."),
         false},
        {{JobStatus{JobProgress::cancelled, ""}},
         PrintReply::failure("พิมพ์ไม่สำเร็จ ระบบพิมพ์ยกเลิกงานที่ส่งไปเครื่องพิมพ์ \"Receipt\""), false},
        {{waiting, JobStatus{JobProgress::stopped, "Paused"}},
         PrintReply::failure("พิมพ์ไม่สำเร็จ เครื่องพิมพ์ \"Receipt\" หยุดทำงานระหว่างพิมพ์: Paused"), true},
        {{waiting}, PrintReply::failure("เครื่องพิมพ์ไม่ตอบภายใน 90 วินาที"), true},
        {{unreadable}, PrintReply::failure("เครื่องพิมพ์ไม่ตอบภายใน 90 วินาที"), true},
    };
    for (const Case& c : cases) {
        ReceiptRun run;
        run.spooler.job_statuses = c.statuses;
        // Only the cases that wait for ever get the short limit: the others
        // must end on the queue's word however slowly this machine runs.
        const bool waits_for_ever = c.reply.text == "เครื่องพิมพ์ไม่ตอบภายใน 90 วินาที";
        run_receipt(run, 80, waits_for_ever ? std::chrono::milliseconds(50) : std::chrono::seconds(30));
        EXPECT_EQ(run.reply, c.reply) << c.reply.text;
        // Counts the calls instead of only looking for one, so cancelling the same job twice would
        // fail as well.
        EXPECT_EQ(std::ranges::count(run.spooler.calls, "cancel_document"), c.cancelled ? 1 : 0) << c.reply.text;
        EXPECT_EQ(run.spooler.calls.back(), "close") << "the printer is closed on every path";
    }
}

// The command end to end on a real task runtime with a fake view.
struct CommandRun {
    bool ok = false;
    nlohmann::json value;
};

// The label is returned by reference, so the name has to be a member that lives as long as the
// window.
struct NamedWindow : CallingWindow {
    std::string name = "main";
    const std::string& label() const override { return name; }
};

// Runs the command as a task on the runtime and blocks until it answers. The platform is captured
// by reference, which works because this function does not return before the reply. A command that
// never replied would hang here, and a second reply would throw, since a promise can be set only
// once.
CommandRun call_print_silent(const nlohmann::json& args, const PrintPlatform& platform) {
    // Shared by the calls of this helper, so its threads are started once and not for every case
    // in a table.
    static TaskRuntime runtime;
    auto answered = std::make_shared<std::promise<CommandRun>>();
    CommandCall call;
    call.name = "print_silent";
    call.args.value = args;
    call.window = std::make_shared<NamedWindow>();
    call.reply = Reply([answered](bool ok, const nlohmann::json& value) { answered->set_value({ok, value}); });
    CommandCall taken = std::move(call);
    runtime.spawn([&platform, taken = std::move(taken)]() mutable {
        run_print_silent_on(std::move(taken), runtime, platform);
    });
    return answered->get_future().get();
}

class PrintSilentCommand : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in the string's own buffer, so the path is
        // readable only after the call. A fresh folder for each test keeps the links and files of
        // one test from changing the path checks of another.
        std::string pattern = (stdfs::temp_directory_path() / "qel-print-XXXXXX").string();
        ASSERT_TRUE(mkdtemp(pattern.data()));
        root = pattern;
        documents = root / "Documents";
        stdfs::create_directories(documents / "receipts");
        stdfs::create_directories(root / "outside");
        spooler.names = {"Receipt"};
    }
    void TearDown() override { stdfs::remove_all(root); }

    // Built anew for each call but tied to the fixture's own fakes, so a test can change them
    // between calls and read back what the command did to them.
    PrintPlatform platform() {
        return PrintPlatform{spooler, views, documents, kPrintAnswerLimit, rasterizer, std::chrono::milliseconds(1)};
    }

    stdfs::path root, documents;
    FakeSpooler spooler;
    FakeWebPrintViews views;
    FakeRasterizer rasterizer;
};

TEST_F(PrintSilentCommand, PrinterAndPdfResults) {
    // A null pdf counts as not given and prints to the printer. The spaces around the name are
    // trimmed, and the answer carries the trimmed name.
    auto printed = call_print_silent({{"printer", " Receipt "}, {"widthMm", 80}, {"heightMm", 297}, {"pdf", nullptr}},
                                     platform());
    EXPECT_TRUE(printed.ok);
    EXPECT_EQ(printed.value, "printed:Receipt");

    const std::string path = (documents / "receipts" / "r.pdf").string();
    // With a PDF path the printer name is not looked up, so an unknown one does no harm.
    auto pdf = call_print_silent({{"printer", "no such printer"}, {"widthMm", 80}, {"heightMm", 297}, {"pdf", path}},
                                 platform());
    EXPECT_TRUE(pdf.ok);
    EXPECT_EQ(pdf.value, "pdf:" + path);
    // The answer repeats the path as the caller wrote it, while the view is given the folder with
    // its links resolved and the file name added. The two differ wherever the temporary folder is
    // reached through a link.
    EXPECT_EQ(views.view.pdf_path, stdfs::canonical(documents / "receipts").string() + "/r.pdf");
}

TEST_F(PrintSilentCommand, RefusalsBeforeAnythingIsPosted) {
    views.mode = FakeWebPrintViews::Mode::refuse;  // a posted job would fail differently
    const std::string outside = (root / "outside" / "r.pdf").string();
    // Two ways to leave the Documents folder through a link: by a linked folder in the path, and
    // by a link as the file itself. The second points at a file that does not exist, so the check
    // must look at the link and not only at an existing target.
    stdfs::create_symlink(root / "outside", documents / "link-out");
    stdfs::create_symlink(root / "outside" / "r.pdf", documents / "receipts" / "last-link.pdf");
    const std::string refused_tail = "\" ไม่ได้: ต้องเป็นไฟล์ในโฟลเดอร์ที่มีอยู่แล้วในโฟลเดอร์ Documents";
    const std::string bad_path = "ที่อยู่ไฟล์ PDF ไม่ถูกต้อง: ต้องเป็นที่อยู่เต็มของไฟล์";
    struct Case {
        nlohmann::json args;
        std::string text;
    };
    const std::string documents_text = documents.string();
    // The order of the checks shows in the cases with several faults. The arguments' types come
    // first, so a printer of 5 is refused although a PDF is asked for. A given PDF path is judged
    // next, and even an empty one counts as given, so the empty printer name beside it is not
    // reported. The last case has no fault and gets the refusal of the posting itself, which
    // proves that the earlier ones stopped before it.
    const Case cases[] = {
        {{{"widthMm", 80}, {"heightMm", 297}},
         "invalid args `printer` for command `print_silent`: command print_silent missing required key printer"},
        {{{"printer", "Receipt"}, {"heightMm", 297}},
         "invalid args `widthMm` for command `print_silent`: command print_silent missing required key widthMm"},
        {{{"printer", "Receipt"}, {"widthMm", "80"}, {"heightMm", 297}},
         "invalid args `widthMm` for command `print_silent`: invalid type: string \"80\", expected a number"},
        {{{"printer", 5}, {"widthMm", 80}, {"heightMm", 297}, {"pdf", "/x"}},
         "invalid args `printer` for command `print_silent`: invalid type: integer 5, expected a string"},
        {{{"printer", "receipt"}, {"widthMm", 80}, {"heightMm", 297}}, "ไม่พบเครื่องพิมพ์ \"receipt\" ในเครื่องนี้"},
        {{{"printer", ""}, {"widthMm", 80}, {"heightMm", 297}}, "ชื่อเครื่องพิมพ์ไม่ถูกต้อง"},
        {{{"printer", ""}, {"widthMm", 80}, {"heightMm", 297}, {"pdf", ""}}, bad_path},
        {{{"printer", ""}, {"widthMm", 80}, {"heightMm", 297}, {"pdf", "r.pdf"}}, bad_path},
        {{{"printer", ""}, {"widthMm", 80}, {"heightMm", 297}, {"pdf", std::string("/a\0b.pdf", 8)}}, bad_path},
        {{{"printer", ""}, {"widthMm", 80}, {"heightMm", 297}, {"pdf", outside}},
         "บันทึก PDF ที่ \"" + outside + refused_tail},
        {{{"printer", ""}, {"widthMm", 80}, {"heightMm", 297}, {"pdf", documents_text + "/../outside/r.pdf"}},
         "บันทึก PDF ที่ \"" + documents_text + "/../outside/r.pdf" + refused_tail},
        {{{"printer", ""}, {"widthMm", 80}, {"heightMm", 297}, {"pdf", documents_text + "/missing/r.pdf"}},
         "บันทึก PDF ที่ \"" + documents_text + "/missing/r.pdf" + refused_tail},
        {{{"printer", ""}, {"widthMm", 80}, {"heightMm", 297}, {"pdf", documents_text + "/link-out/r.pdf"}},
         "บันทึก PDF ที่ \"" + documents_text + "/link-out/r.pdf" + refused_tail},
        {{{"printer", ""}, {"widthMm", 80}, {"heightMm", 297}, {"pdf", documents_text + "/receipts/last-link.pdf"}},
         "บันทึก PDF ที่ \"" + documents_text + "/receipts/last-link.pdf" + refused_tail},
        {{{"printer", ""}, {"widthMm", 80}, {"heightMm", 297}, {"pdf", documents_text}},
         "บันทึก PDF ที่ \"" + documents_text + refused_tail},
        {{{"printer", "Receipt"}, {"widthMm", 80}, {"heightMm", 297}}, "the UI thread takes no more tasks"},
    };
    for (const Case& c : cases) {
        auto run = call_print_silent(c.args, platform());
        EXPECT_FALSE(run.ok) << c.args;
        EXPECT_EQ(run.value, c.text) << c.args;
    }
    EXPECT_FALSE(stdfs::exists("output.pdf"));
}

TEST_F(PrintSilentCommand, JobDroppedUnrunAnswersTheTimeOutTextAtOnce) {
    // The job is destroyed without having run, and its senders with it. The command sees the
    // disconnect and answers, so a closing window does not hold a caller for the full limit.
    views.mode = FakeWebPrintViews::Mode::drop;
    const auto started = std::chrono::steady_clock::now();
    auto run = call_print_silent({{"printer", "Receipt"}, {"widthMm", 80}, {"heightMm", 297}}, platform());
    EXPECT_FALSE(run.ok);
    EXPECT_EQ(run.value, "เครื่องพิมพ์ไม่ตอบภายใน 90 วินาที");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60)) << "not after the 90 seconds";
}

// JSON text has no form for infinity or NaN, but a value built in memory can hold them, so they do
// reach the command here. One such side is enough to drop the whole size, and the print itself
// goes on.
TEST_F(PrintSilentCommand, SizeThatIsNotFiniteCountsAsNotGiven) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (auto [width, height] : {std::pair{inf, 297.0}, std::pair{80.0, nan}, std::pair{-inf, inf}}) {
        // The view is shared by the rounds, so its log is emptied first: a width from an earlier
        // round would otherwise be found here.
        views.view.settings_log.clear();
        auto run = call_print_silent({{"printer", "Receipt"}, {"widthMm", width}, {"heightMm", height}}, platform());
        EXPECT_TRUE(run.ok) << run.value;
        EXPECT_FALSE(std::ranges::any_of(views.view.settings_log, [](auto& s) { return s.starts_with("width"); }))
            << width << " x " << height;
    }
}

TEST_F(PrintSilentCommand, QueueThatTakesNoPdfGetsThePageAsRaster) {
    spooler.queue.takes_pages = false;
    struct Case {
        double width, height;
        std::optional<platform::MediaSizeMm> queue_paper;
        int dots;
        std::optional<std::string> page_width;  // the width the web view was given, in inches
    };
    // The size in the call comes first, then the queue's own paper, then the default. In the
    // second case 58 mm is asked for and wins over the queue's 80, which gives 384 dots and 58 /
    // 25.4 = 2.2834 inches. In the last case neither is known: no width is set on the view and the
    // raster is 576 dots wide.
    const Case cases[] = {
        {80, 297, {}, 576, "width 3.1496"},
        {58, 200, platform::MediaSizeMm{80, 297}, 384, "width 2.2834"},
        {0, 0, platform::MediaSizeMm{58, 3276}, 384, "width 2.2834"},  // the queue's own paper
        {0, 0, {}, 576, {}},                                          // the web view's default paper
    };
    for (const Case& c : cases) {
        // The fakes live through the loop, so the queue's paper is set and the logs are cleared
        // each time. What is compared below can then only come from this round.
        spooler.queue.default_media = c.queue_paper;
        spooler.written.clear();
        views.view.settings_log.clear();
        auto run = call_print_silent({{"printer", "Receipt"}, {"widthMm", c.width}, {"heightMm", c.height}}, platform());
        EXPECT_TRUE(run.ok) << run.value;
        EXPECT_EQ(run.value, "printed:Receipt");
        // The web view printed the page into a file of its own, which is
        // gone once the printer has its dots.
        const stdfs::path page = views.view.pdf_path;
        EXPECT_EQ(page.filename(), "page.pdf");
        EXPECT_EQ(rasterizer.path, page.string());
        // The whole folder around the page is removed and not just the file, so repeated receipts
        // leave nothing behind.
        EXPECT_FALSE(stdfs::exists(page.parent_path()));
        EXPECT_EQ(rasterizer.width, c.dots) << c.width;
        EXPECT_EQ(spooler.written, escpos_raster_job(dither(rasterizer.image)));
        auto width = std::ranges::find_if(views.view.settings_log, [](auto& s) { return s.starts_with("width"); });
        if (c.page_width) {
            ASSERT_NE(width, views.view.settings_log.end());
            // Only the first digits are compared, which is enough to tell the papers apart without
            // fixing how the rest of the number is printed.
            EXPECT_TRUE(width->starts_with(*c.page_width)) << *width;
        } else {
            EXPECT_EQ(width, views.view.settings_log.end());
        }
    }
}

TEST_F(PrintSilentCommand, QueueThatWouldHoldTheJobPrintsNothing) {
    views.mode = FakeWebPrintViews::Mode::refuse;  // a posted job would fail differently
    // Goes through both routes, the web view's own print and the raster one. The queue is asked
    // before either begins, so both give the same texts and post nothing to the view.
    for (bool raw : {false, true}) {
        spooler.queue = queue_state(true, true, !raw);
        auto run = call_print_silent({{"printer", "Receipt"}, {"widthMm", 80}, {"heightMm", 297}}, platform());
        EXPECT_FALSE(run.ok);
        EXPECT_EQ(run.value, queue_stopped_text("Receipt"));
        spooler.queue = queue_state(false, false, !raw);
        run = call_print_silent({{"printer", "Receipt"}, {"widthMm", 80}, {"heightMm", 297}}, platform());
        EXPECT_FALSE(run.ok);
        EXPECT_EQ(run.value, queue_refusing_text("Receipt"));
    }
    EXPECT_TRUE(spooler.calls.empty());
    // Printing into a PDF file asks no queue.
    spooler.queue_asks = 0;
    // The queue is still the refusing one from the last round. The PDF succeeds regardless, and
    // the count of zero shows that its state was not even read.
    views.mode = FakeWebPrintViews::Mode::run;
    auto pdf = call_print_silent({{"printer", "Receipt"}, {"widthMm", 80}, {"heightMm", 297},
                                  {"pdf", (documents / "receipts" / "r.pdf").string()}},
                                 platform());
    EXPECT_TRUE(pdf.ok) << pdf.value;
    EXPECT_EQ(spooler.queue_asks, 0);
}

// The printer list and the drawer through their commands: answered from the
// task runtime, never on the caller's thread.
CommandRun call_on_runtime(void (*run)(CommandCall&&, TaskRuntime&, platform::Spooler&), const nlohmann::json& args,
                           platform::Spooler& spooler) {
    // A runtime of its own, kept between calls. Unlike call_print_silent, this helper calls the
    // command on the test's thread, so the command itself has to move the work over to the
    // runtime.
    static TaskRuntime runtime;
    auto answered = std::make_shared<std::promise<CommandRun>>();
    // Taken here and captured by value: inside the reply the same call would give the id of
    // whichever thread is answering.
    const auto caller = std::this_thread::get_id();
    CommandCall call;
    call.args.value = args;
    call.reply = Reply([answered, caller](bool ok, const nlohmann::json& value) {
        // Checked before the promise is set. Once it is set the test's thread goes on, and a
        // failure recorded later could fall outside this test.
        EXPECT_NE(std::this_thread::get_id(), caller);
        answered->set_value({ok, value});
    });
    run(std::move(call), runtime, spooler);
    return answered->get_future().get();
}

TEST(PrinterCommands, ListAndDrawerAnswerFromTheRuntime) {
    FakeSpooler spooler;
    spooler.names = {"Drawer", "A"};
    spooler.default_name = "A";
    auto list = call_on_runtime(run_list_printers_on, nlohmann::json::object(), spooler);
    EXPECT_TRUE(list.ok);
    // The answer is a JSON string that holds the list as text, not a JSON object, so it is
    // compared as one exact string.
    EXPECT_EQ(list.value, R"({"default":"A","names":["A","Drawer"]})");

    auto drawer = call_on_runtime(run_open_cash_drawer_on, {{"printer", "Drawer"}}, spooler);
    EXPECT_TRUE(drawer.ok);
    // Success of the drawer has no value to report, and the command answers null.
    EXPECT_EQ(drawer.value, nullptr);

    spooler.queue.stopped = true;
    drawer = call_on_runtime(run_open_cash_drawer_on, {{"printer", "Drawer"}}, spooler);
    EXPECT_FALSE(drawer.ok);
    EXPECT_EQ(drawer.value, queue_stopped_text("Drawer"));

    spooler.list_failure = platform::SystemError{111, "Connection refused"};
    list = call_on_runtime(run_list_printers_on, nlohmann::json::object(), spooler);
    EXPECT_FALSE(list.ok);
    EXPECT_EQ(list.value, "อ่านรายชื่อเครื่องพิมพ์ไม่ได้: Connection refused (0x0000006F)");
}

TEST(TaskRuntime, BlockingFaultResumesWithItsTextAndTheRuntimeGoesOn) {
    // Small limits on purpose: with four blocking threads, the twelve tasks below cannot all run
    // at once.
    TaskRuntime runtime(TaskRuntime::Options{.workers = 2, .max_blocking_threads = 4});
    std::promise<std::string> fault;
    // The first function is the work on a blocking thread, the second receives its result. An
    // exception thrown by the work does not end the process: it arrives as the fault, whose text
    // contains the number this call returns.
    const std::uint64_t task = runtime.spawn_blocking<int>(
        []() -> int { throw std::runtime_error("disk gone"); },
        [&](std::expected<int, TaskFault> r) { fault.set_value(r ? "value" : r.error().text); });
    EXPECT_EQ(fault.get_future().get(), "task " + std::to_string(task) + " panicked with message \"disk gone\"");

    // More blocking work than threads at once: all of it ends, queued.
    std::atomic<int> done{0};
    std::promise<void> all;
    for (int i = 0; i < 12; ++i)
        runtime.spawn_blocking<int>(
            [i] {
                // Keeps the threads busy long enough for later tasks to find none free and wait in
                // the queue.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                return i;
            },
            [&](std::expected<int, TaskFault>) {
                // The increment and the comparison use one atomic result, so exactly one callback
                // sees 12. Reading the counter separately could let two of them set the promise,
                // and the second would throw.
                if (++done == 12) all.set_value();
            });
    all.get_future().wait();
    EXPECT_EQ(done.load(), 12);
}

}  // namespace
}  // namespace qel::printing

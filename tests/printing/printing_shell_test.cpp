// Silent printing from the real shell: the page calls print_silent through
// the real bridge and dispatcher, WebKitGTK prints the window's page into a
// PDF file below Documents or to a queue of a private CUPS scheduler whose
// device is a loopback listener. The clinic application's own sale: its
// receipt on a raw receipt queue, its cash drawer's pulse there first, and
// its receipt saved as a PDF that holds the bill's lines and total.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>

#include "clinic_page_scripts.h"
#include "commands/dispatcher.h"
#include "escpos_raster_reader.h"
#include "loopback_listener.h"
#include "main/startup.h"
#include "platform/pdf_raster.h"
#include "platform/user_folders.h"
#include "private_cups.h"
#include "shell/run_shell.h"
#include "web_view_driver.h"

extern char** environ;

namespace qel {
namespace {

namespace stdfs = std::filesystem;

constexpr std::string_view kMarker = "ใบเสร็จรับเงินทดสอบ";

testing::PrivateCups* cups = nullptr;
stdfs::path test_home;

AssetTable receipt_page() {
    static const std::string page =
        "<!DOCTYPE html><html lang=\"th\"><head><meta charset=\"utf-8\"><title>r</title>"
        "<style>body{font-family:'Loma','Garuda',sans-serif;margin:0}</style></head>"
        "<body><p>" + std::string(kMarker) + "</p><p>฿ 350.00</p></body></html>";
    return testing::single_page_assets(page);
}

// The output of a poppler tool for `file`, read through a pipe; never a shell.
std::string tool_output(const std::string& tool, const std::vector<std::string>& arguments) {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return "";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    std::vector<std::string> argv{tool};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, tool.c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_fds[1]);
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    close(pipe_fds[0]);
    if (spawned == 0) waitpid(pid, nullptr, 0);
    return out;
}

struct PageSize {
    double width = 0, height = 0;  // points
};

PageSize pdf_page_size(const stdfs::path& file) {
    const std::string info = tool_output("pdfinfo", {file.string()});
    std::smatch m;
    static const std::regex size(R"(Page size:\s+([0-9.]+) x ([0-9.]+) pts)");
    if (!std::regex_search(info, m, size)) return {};
    return {std::stod(m[1]), std::stod(m[2])};
}

double points(double mm) { return mm / 25.4 * 72; }

class PrintingInShell : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ShellBuilder builder;
        builder.set_command_handler(dispatch_invoke);
        auto opened = testing::open_shell(std::move(builder), build_app_context(receipt_page()));
        ASSERT_TRUE(opened) << opened.error();
        shell.reset(opened->shell);
        view = opened->view;
    }
    static void TearDownTestSuite() { shell.reset(); }

    static nlohmann::json run_in_page_now(const std::string& body) { return testing::run_in_page(view, body); }

    // {ok, value} of the page's print_silent call.
    static nlohmann::json print_silent(const nlohmann::json& args) {
        return testing::await_in_page(view, "window.__QELVANE__.core.invoke('print_silent', " + args.dump() + ")");
    }

    static inline std::unique_ptr<Shell> shell;
    static inline WebKitWebView* view = nullptr;
};

TEST_F(PrintingInShell, PageIntoPdfBelowDocuments) {
    const stdfs::path folder = platform::documents_folder() / "receipts";
    stdfs::create_directories(folder);
    const std::string path = (folder / "ใบเสร็จ 1.pdf").string();
    nlohmann::json got = print_silent({{"printer", "ignored"}, {"widthMm", 80}, {"heightMm", 297}, {"pdf", path}});
    ASSERT_EQ(got["ok"], true) << got;
    EXPECT_EQ(got["value"], "pdf:" + path);
    const PageSize size = pdf_page_size(path);
    EXPECT_NEAR(size.width, points(80), 1.0);
    EXPECT_NEAR(size.height, points(297), 1.0);
    EXPECT_NE(tool_output("pdftotext", {path, "-"}).find(kMarker), std::string::npos);
}

TEST_F(PrintingInShell, PdfOutsideDocumentsOrWithoutAPathIsRefused) {
    const stdfs::path outside = test_home / "elsewhere";
    stdfs::create_directories(outside);
    const std::string target = (outside / "r.pdf").string();
    nlohmann::json got = print_silent({{"printer", ""}, {"widthMm", 80}, {"heightMm", 297}, {"pdf", target}});
    EXPECT_EQ(got["ok"], false);
    EXPECT_EQ(got["value"], "บันทึก PDF ที่ \"" + target +
                                "\" ไม่ได้: ต้องเป็นไฟล์ในโฟลเดอร์ที่มีอยู่แล้วในโฟลเดอร์ Documents");
    EXPECT_FALSE(stdfs::exists(target));

    got = print_silent({{"printer", ""}, {"widthMm", 80}, {"heightMm", 297}, {"pdf", ""}});
    EXPECT_EQ(got["ok"], false);
    EXPECT_EQ(got["value"], "ที่อยู่ไฟล์ PDF ไม่ถูกต้อง: ต้องเป็นที่อยู่เต็มของไฟล์");
    EXPECT_FALSE(stdfs::exists(stdfs::current_path() / "output.pdf"));
}

TEST_F(PrintingInShell, PageToADriverQueueArrivesAsThatPdf) {
    testing::LoopbackListener device;
    const std::string queue = "Office-A4";
    ASSERT_TRUE(cups->add_pdf_driver_queue(queue, device.port()));
    nlohmann::json got = print_silent({{"printer", " " + queue + " "}, {"widthMm", 80}, {"heightMm", 297}});
    ASSERT_EQ(got["ok"], true) << got;
    EXPECT_EQ(got["value"], "printed:" + queue);

    auto bytes = device.next_connection(120);
    ASSERT_TRUE(bytes) << "nothing reached the queue's device";
    ASSERT_TRUE(bytes->starts_with("%PDF-")) << bytes->substr(0, 40);
    const stdfs::path captured = test_home / "captured.pdf";
    std::ofstream(captured, std::ios::binary) << *bytes;
    const PageSize size = pdf_page_size(captured);
    EXPECT_NEAR(size.width, points(80), 1.0);
    EXPECT_NEAR(size.height, points(297), 1.0);
    EXPECT_NE(tool_output("pdftotext", {captured.string(), "-"}).find(kMarker), std::string::npos);
}

// A grey image read from a binary PGM file.
platform::GreyImage read_pgm(const stdfs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, top = 0;
    in >> magic >> width >> height >> top;
    in.get();
    platform::GreyImage image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height)};
    if (magic != "P5" || top != 255) return {};
    in.read(reinterpret_cast<char*>(image.pixels.data()), static_cast<std::streamsize>(image.pixels.size()));
    return image;
}

// How far the dots a printer got stray from the page drawn in grey at the
// same density: the share of black dots of each 8 x 8 block against the
// block's darkness, over the blocks where either has ink.
struct RasterDifference {
    double worst_block = 0;
    double mean_inked_block = 0;
    double ink = 0;  // the page's darkness overall, so that a blank page cannot pass
};

RasterDifference compare(const printing::DotImage& dots, const platform::GreyImage& page) {
    constexpr int kBlock = 8;
    RasterDifference difference;
    int blocks = 0, inked = 0;
    double total_ink = 0;
    const int height = std::min(dots.height, page.height);
    for (int top = 0; top + kBlock <= height; top += kBlock)
        for (int left = 0; left + kBlock <= page.width; left += kBlock) {
            double black = 0, dark = 0;
            for (int y = top; y < top + kBlock; ++y)
                for (int x = left; x < left + kBlock; ++x) {
                    black += dots.black(x, y);
                    dark += 1.0 - page.pixels[static_cast<std::size_t>(y) * page.width + x] / 255.0;
                }
            const double off = std::abs(black - dark) / (kBlock * kBlock);
            difference.worst_block = std::max(difference.worst_block, off);
            if (black > 0 || dark > 0.5) {
                difference.mean_inked_block += off;
                ++inked;
            }
            total_ink += dark;
            ++blocks;
        }
    difference.mean_inked_block /= std::max(inked, 1);
    difference.ink = total_ink / (static_cast<double>(blocks) * kBlock * kBlock);
    return difference;
}

TEST_F(PrintingInShell, ReceiptOnARawQueueIsItsPageAsRaster) {
    struct Case {
        std::string queue;
        double width_mm;
        int dots;
    };
    for (const Case& c : {Case{"Receipt-80", 80, 576}, Case{"Receipt-58", 58, 384}}) {
        testing::LoopbackListener device;
        ASSERT_TRUE(cups->add_socket_queue(c.queue, device.port()));
        nlohmann::json got = print_silent({{"printer", c.queue}, {"widthMm", c.width_mm}, {"heightMm", 100}});
        ASSERT_EQ(got["ok"], true) << got;
        EXPECT_EQ(got["value"], "printed:" + c.queue);
        auto bytes = device.next_connection(60);
        ASSERT_TRUE(bytes) << "nothing reached " << c.queue;
        EXPECT_FALSE(bytes->starts_with("%PDF-"));
        auto dots = testing::read_escpos_raster(*bytes);
        ASSERT_TRUE(dots) << dots.error();
        EXPECT_EQ(dots->width, c.dots) << c.queue;

        // The same page into a PDF file, drawn by poppler at the same density.
        const stdfs::path folder = platform::documents_folder() / "raster";
        stdfs::create_directories(folder);
        const stdfs::path pdf = folder / (c.queue + ".pdf");
        got = print_silent({{"printer", ""}, {"widthMm", c.width_mm}, {"heightMm", 100}, {"pdf", pdf.string()}});
        ASSERT_EQ(got["ok"], true) << got;
        ASSERT_NE(tool_output("pdftotext", {pdf.string(), "-"}).find(kMarker), std::string::npos);
        const stdfs::path drawn = test_home / c.queue;
        tool_output("pdftoppm", {"-gray", "-scale-to-x", std::to_string(c.dots), "-scale-to-y", "-1", "-singlefile",
                                 pdf.string(), drawn.string()});
        const platform::GreyImage page = read_pgm(drawn.string() + ".pgm");
        ASSERT_EQ(page.width, c.dots);
        EXPECT_NEAR(dots->height, page.height, 1);

        // Bound: no 8 x 8 block off by more than a quarter of its dots, and
        // the blocks with ink off by 5.5 % of their dots on average. (Measured
        // here: at most 0.16 and 0.042; the page two rows lower gives 0.07,
        // drawn 8 dots narrower 0.18.)
        const RasterDifference difference = compare(*dots, page);
        EXPECT_GT(difference.ink, 0.005) << "the page has text to compare";
        EXPECT_LE(difference.worst_block, 0.25) << c.queue;
        EXPECT_LE(difference.mean_inked_block, 0.055) << c.queue;
    }
}

// The clinic application itself in the shell (its page, store and commands).
class ClinicSaleInShell : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_GE(sodium_init(), 0);
        auto opened = testing::open_shell(assemble_shell(), build_app_context(embedded_asset_table()));
        ASSERT_TRUE(opened) << opened.error();
        shell.reset(opened->shell);
        view = opened->view;
    }
    static void TearDownTestSuite() { shell.reset(); }

    static inline std::unique_ptr<Shell> shell;
    static inline WebKitWebView* view = nullptr;
};

TEST_F(ClinicSaleInShell, CashSaleOpensTheDrawerPrintsItsReceiptAndSavesItsPdf) {
    testing::LoopbackListener device;
    ASSERT_TRUE(cups->add_socket_queue("Receipt", device.port()));
    ASSERT_EQ(testing::run_in_page(view, testing::kMountedScreen)["screen"], "firstStart");
    ASSERT_EQ(testing::run_in_page(view, testing::first_start("คลินิกทดสอบ", "หมอเจ้าของ", "482615"))["frame"], true);
    const nlohmann::json paid = testing::run_in_page(view, testing::sale_script("Receipt"));
    ASSERT_TRUE(paid.contains("bill")) << paid;
    // What the page said of the drawer and the print, once both answered.
    const nlohmann::json said = testing::run_in_page(view, R"JS(
        const until = Date.now() + 50000;
        const said = () => [...document.querySelectorAll('.modal [data-tone]')].map((e) => [e.dataset.tone, e.textContent]);
        while (said().length < 2 && Date.now() < until) await new Promise((r) => setTimeout(r, 50));
        return said();
    )JS");
    EXPECT_EQ(said, nlohmann::json::parse(R"([["ok", "เปิดลิ้นชักเก็บเงินแล้ว"], ["ok", "ส่งใบเสร็จไปเครื่องพิมพ์แล้ว"]])")) << said;

    // The drawer first: its pulse alone, as a raw job of five bytes.
    auto pulse = device.next_connection(60);
    ASSERT_TRUE(pulse) << "the drawer's pulse did not reach the queue";
    EXPECT_EQ(*pulse, std::string("\x1b\x70\x00\x19\xfa", 5));
    // Then the receipt, as the printer's raster: 80 mm of paper, as high as the receipt.
    auto receipt = device.next_connection(120);
    ASSERT_TRUE(receipt) << "the receipt did not reach the queue";
    auto dots = testing::read_escpos_raster(*receipt);
    ASSERT_TRUE(dots) << dots.error();
    EXPECT_EQ(dots->width, 576);
    EXPECT_GT(dots->height, 8 * 60) << "a receipt of four lines is longer than 60 mm";
    EXPECT_LT(dots->height, 8 * 250) << "and shorter than a page";

    // Saved as a PDF below Documents: its text holds the lines and the total.
    const nlohmann::json saved = testing::run_in_page(view, R"JS(
        document.getElementById('receiptPdf').click();
        const until = Date.now() + 50000;
        const detail = () => [...document.querySelectorAll('.modal .rc-detail')].map((e) => e.textContent).find((t) => t.endsWith('.pdf'));
        while (!detail() && Date.now() < until) await new Promise((r) => setTimeout(r, 50));
        return {path: detail() ?? null, said: [...document.querySelectorAll('.modal [data-tone]')].map((e) => e.textContent)};
    )JS");
    ASSERT_TRUE(saved["path"].is_string()) << saved;
    const std::string text = tool_output("pdftotext", {saved["path"].get<std::string>(), "-"});
    // (pdftotext drops some Thai tone marks: the words looked for have none.)
    EXPECT_EQ(text.find("สํารองขอมูล"), std::string::npos) << "a notice on screen is not printed on the receipt";
    for (const char* expected : {"ใบเสร็จรับเงิน", "Amoxicillin", "× 30.00", "60.00", "× 200.00", "270.00", "170.00", "000001"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << " in:\n" << text;
    }
}

// The runs of rows of a raster that hold ink (its lines of text), top and
// bottom row of each; runs closer than `join` blank rows are one line, so a
// mark above a letter stays with its line.
struct InkRows {
    int top = 0, bottom = 0;
    int left = 0, right = 0;  // the leftmost and rightmost inked columns
};

std::vector<InkRows> ink_rows(const printing::DotImage& dots, int join = 4) {
    std::vector<InkRows> lines;
    int blank_run = join + 1;
    for (int y = 0; y < dots.height; ++y) {
        int left = -1, right = -1;
        for (int x = 0; x < dots.width; ++x)
            if (dots.black(x, y)) {
                if (left < 0) left = x;
                right = x;
            }
        if (left < 0) {
            ++blank_run;
            continue;
        }
        if (blank_run > join || lines.empty()) {
            lines.push_back({y, y, left, right});
        } else {
            lines.back().bottom = y;
            lines.back().left = std::min(lines.back().left, left);
            lines.back().right = std::max(lines.back().right, right);
        }
        blank_run = 0;
    }
    return lines;
}

// The raster as a PBM picture in the folder QEL_PRINT_PICTURES names, to be
// looked at; nothing without it.
void keep_picture(const printing::DotImage& dots, const std::string& name) {
    const char* folder = std::getenv("QEL_PRINT_PICTURES");
    if (!folder || !*folder) return;
    std::ofstream out(stdfs::path(folder) / (name + ".pbm"), std::ios::binary);
    out << "P4\n" << dots.width << ' ' << dots.height << '\n';
    out.write(reinterpret_cast<const char*>(dots.bits.data()), static_cast<std::streamsize>(dots.bits.size()));
}

// What a receipt printer's raster must be for a document on roll paper:
// one page as high as the page asked for (`page_height_pt`, read from the
// same document saved as a PDF, when there is one), its last line of text whole and within
// 10 mm of the paper's end, and white around the text.
void expect_fitted_roll(const printing::DotImage& dots, double page_height_pt, const std::string& what) {
    constexpr double kDotsPerMm = 576 / 80.0;  // an 80 mm page drawn 576 dots across
    EXPECT_EQ(dots.width, 576) << what;
    if (page_height_pt > 0) {
        EXPECT_NEAR(dots.height, page_height_pt / 72 * 25.4 * kDotsPerMm, 3) << what << ": one page, as asked";
    }
    // White paper: to the right of the 72 mm of print and between the lines
    // no dot at all, where a tinted page would leave speckle.
    const auto ink_right_of_print = [&dots]() -> std::optional<std::pair<int, int>> {
        for (int y = 0; y < dots.height; ++y)
            for (int x = static_cast<int>(73 * kDotsPerMm); x < dots.width; ++x)
                if (dots.black(x, y)) return std::pair{x, y};
        return std::nullopt;
    }();
    EXPECT_FALSE(ink_right_of_print) << what << ": ink outside the print at (" << ink_right_of_print->first << ", "
                                     << ink_right_of_print->second << ")";
    const std::vector<InkRows> lines = ink_rows(dots);
    int inked_rows = 0;
    for (const InkRows& line : lines) inked_rows += line.bottom - line.top + 1;
    EXPECT_LT(inked_rows, dots.height * 7 / 10) << what << ": blank rows between the lines";
    ASSERT_GE(lines.size(), 3u) << what;
    // A second page would start with the rest of the text at its top and
    // leave paper blank below it: no gap between lines is as long as 12 mm.
    EXPECT_LE(lines.front().top, 3 * kDotsPerMm) << what << ": the text starts at the top";
    for (std::size_t i = 1; i < lines.size(); ++i)
        EXPECT_LT(lines[i].top - lines[i - 1].bottom, 12 * kDotsPerMm) << what << ": a gap at row " << lines[i].top;
    const InkRows& last = lines.back();
    const int below = dots.height - 1 - last.bottom;
    EXPECT_LE(below, 10 * kDotsPerMm) << what << ": paper left after the last line";
    EXPECT_GE(below, 2 * kDotsPerMm) << what << ": the feed after the last line";
    // A line cut at the page's end would be shorter than the others.
    std::vector<int> heights;
    for (const InkRows& line : lines) heights.push_back(line.bottom - line.top + 1);
    std::ranges::sort(heights);
    EXPECT_GE(last.bottom - last.top + 1, heights[heights.size() / 2] * 6 / 10) << what << ": the last line whole";
}

// The clinic application's first start, once for the tests that need it.
void start_clinic(WebKitWebView* view) {
    const nlohmann::json shown = testing::run_in_page(view, testing::kMountedScreen);
    if (shown["screen"] == "firstStart")
        ASSERT_EQ(testing::run_in_page(view, testing::first_start("คลินิกทดสอบ", "หมอเจ้าของ", "482615"))["frame"], true);
    else
        ASSERT_EQ(shown["screen"], "frame") << shown;
}

// A page script that makes `queue` the receipt printer of the settings.
std::string use_receipt_printer(const std::string& queue) {
    return "const QUEUE = " + nlohmann::json(queue).dump() + ";\n" + R"JS(
        const S = QelApp.store();
        const old = await S.get('meta', 'printers');
        const record = {id: 'printers', value: {...old?.value, receipt: QUEUE}};
        await S.commit([old ? {op: 'put', kind: 'meta', record, base: old.rev} : {op: 'put', kind: 'meta', record}]);
        return true;
    )JS";
}

// Waits until the page shows `count` print messages (.modal [data-tone] or
// the screen's alert) and returns their texts.
constexpr const char* kWaitForSaid = R"JS(
    const until = Date.now() + 60000;
    const said = () => [...document.querySelectorAll('.modal [data-tone]')].map((e) => [e.dataset.tone, e.textContent]);
    while (said().length < COUNT && Date.now() < until) await new Promise((r) => setTimeout(r, 50));
    return said();
)JS";

std::string wait_for_said(int count) {
    std::string script = kWaitForSaid;
    script.replace(script.find("COUNT"), 5, std::to_string(count));
    return script;
}

TEST_F(ClinicSaleInShell, ReceiptsAndTheDayCloseAreOnePageAsLongAsTheirText) {
    start_clinic(view);
    testing::LoopbackListener device;
    ASSERT_TRUE(cups->add_socket_queue("Roll-80", device.port()));
    ASSERT_EQ(testing::run_in_page(view, use_receipt_printer("Roll-80")), true);

    for (int count : {1, 10, 40}) {
        const std::string what = "a receipt of " + std::to_string(count) + " lines";
        // A paid bill of `count` lines, opened from the bills as the front desk reprints one.
        const nlohmann::json opened = testing::run_in_page(view, "const COUNT = " + std::to_string(count) + ";" + R"JS(
            const S = QelApp.store();
            const lines = Array.from({length: COUNT}, (_, i) => ({productId: 'line-' + i, name: 'รายการที่ ' + (i + 1) + ' Item ' + (i + 1),
                unit: 'ชิ้น', qty: 1, unitSatang: 1000 * (i + 1), discount: null, amountSatang: 1000 * (i + 1), petId: null}));
            const total = lines.reduce((sum, l) => sum + l.amountSatang, 0);
            const id = 'roll-bill-' + COUNT;
            const at = Date.now();
            await S.commit([
                {op: 'put', kind: 'bills', record: {id, date: QelApp.today(), at, ownerId: null, vetId: '', lines, discount: null,
                    totalSatang: total, paidSatang: total, dueSatang: 0, status: 'paid', voided: null, overStock: []}},
                {op: 'put', kind: 'payments', record: {billId: id, method: 'cash', amountSatang: total, tenderSatang: total,
                    changeSatang: 0, date: QelApp.today(), at}}]);
            document.querySelectorAll('.modal').forEach((m) => m.querySelector('.modal-x, [data-close]')?.click());
            location.hash = '#/bills/' + id;
            const until = Date.now() + 60000;
            while (!document.querySelector(`.receipt .prcp[data-bill="${id}"]`) && Date.now() < until) await new Promise((r) => setTimeout(r, 20));
            document.getElementById('billReceipt').click();
            while (!document.getElementById('receiptPrint') && Date.now() < until) await new Promise((r) => setTimeout(r, 20));
            document.getElementById('receiptPrint').click();
            return {id};
        )JS");
        ASSERT_TRUE(opened.contains("id")) << opened;
        const nlohmann::json said = testing::run_in_page(view, wait_for_said(1));
        ASSERT_EQ(said, nlohmann::json::parse(R"([["ok", "ส่งใบเสร็จไปเครื่องพิมพ์แล้ว"]])")) << what << said;
        auto bytes = device.next_connection(120);
        ASSERT_TRUE(bytes) << what << " did not reach the queue";
        auto dots = testing::read_escpos_raster(*bytes);
        ASSERT_TRUE(dots) << dots.error();
        keep_picture(*dots, "receipt-" + std::to_string(count));

        // The same receipt saved as a PDF: one page, the page the raster was drawn from.
        const nlohmann::json saved = testing::run_in_page(view, R"JS(
            document.getElementById('receiptPdf').click();
            const until = Date.now() + 60000;
            const detail = () => [...document.querySelectorAll('.modal .rc-detail')].map((e) => e.textContent).find((t) => t.endsWith('.pdf'));
            while (!detail() && Date.now() < until) await new Promise((r) => setTimeout(r, 50));
            const path = detail() ?? null;
            document.querySelector('.modal .modal-x')?.click();
            return {path};
        )JS");
        ASSERT_TRUE(saved["path"].is_string()) << saved;
        const std::string pdf = saved["path"];
        EXPECT_NE(tool_output("pdfinfo", {pdf}).find("Pages:           1\n"), std::string::npos) << what;
        const std::string text = tool_output("pdftotext", {pdf, "-"});
        EXPECT_NE(text.find("Item " + std::to_string(count) + "\n"), std::string::npos) << what << ":\n" << text;
        EXPECT_NE(text.find("ขอบคุณ"), std::string::npos) << what << ": its closing line\n" << text;
        const PageSize page = pdf_page_size(pdf);
        EXPECT_NEAR(page.width, points(80), 1.0);
        expect_fitted_roll(*dots, page.height, what);
    }
}

TEST_F(ClinicSaleInShell, DayCloseSummaryIsATableOnOnePageAsLongAsItsText) {
    start_clinic(view);
    testing::LoopbackListener device;
    ASSERT_TRUE(cups->add_socket_queue("Roll-close", device.port()));
    // The day's cash counted: three kinds of banknotes and one of coins.
    ASSERT_EQ(testing::run_in_page(view, use_receipt_printer("Roll-close")), true);
    const nlohmann::json closed = testing::run_in_page(view, R"JS(
        document.querySelectorAll('.modal .modal-x').forEach((x) => x.click());
        location.hash = '#/day-close';
        const until = Date.now() + 60000;
        while (!document.getElementById('den-100000') && Date.now() < until) await new Promise((r) => setTimeout(r, 20));
        const type = (id, value) => {
            const input = document.getElementById(id);
            input.value = value;
            input.dispatchEvent(new Event('input', {bubbles: true}));
        };
        type('closeFloat', '500');
        type('den-100000', '3');
        type('den-10000', '2');
        type('den-2000', '1');
        type('den-100', '5');
        await new Promise((r) => setTimeout(r, 0));
        document.getElementById('closeDay').click();
        await new Promise((r) => setTimeout(r, 0));
        while (document.getElementById('closeDay').disabled && Date.now() < until) await new Promise((r) => setTimeout(r, 50));
        return {counted: document.getElementById('closeCounted').textContent,
                said: [...document.querySelectorAll('.alert-banner')].map((e) => e.textContent)};
    )JS");
    ASSERT_TRUE(closed.contains("counted")) << closed;
    EXPECT_EQ(closed["said"], nlohmann::json::array()) << "the close printed without a failure";
    auto bytes = device.next_connection(120);
    ASSERT_TRUE(bytes) << "the close summary did not reach the queue";
    auto dots = testing::read_escpos_raster(*bytes);
    ASSERT_TRUE(dots) << dots.error();
    keep_picture(*dots, "day-close");

    expect_fitted_roll(*dots, 0, "the close summary");
    // A table: each amount ends at the same column on the right, and its
    // label starts at the left edge; a row for each of the four
    // denominations, the cash counted, the float, the cash taken, the cash
    // refunded, the cash expected, and the difference on a line of its own.
    const std::vector<InkRows> lines = ink_rows(*dots);
    std::vector<InkRows> rows;
    for (const InkRows& line : lines)  // (the dashed rules between the parts are a dot or two high)
        if (line.right >= 480 && line.bottom - line.top >= 8) rows.push_back(line);
    ASSERT_EQ(rows.size(), 10u);
    for (const InkRows& row : rows) {
        EXPECT_NEAR(row.right, rows.front().right, 3) << "amounts right-aligned, row at " << row.top;
        EXPECT_LE(row.left, 8) << "a label on the left, row at " << row.top;
    }
}

// The label's glyph probe in the web view that prints the labels: with the
// fonts installed here (fc-list decides), the scripts this machine draws
// pass through the label's own font list and the system's fallback, and
// only a script no font has is named.
TEST_F(ClinicSaleInShell, LabelGlyphProbeNamesOnlyTheScriptsNoFontDraws) {
    start_clinic(view);
    const auto no_font_for = [](const char* hex) {
        return tool_output("fc-list", {std::string(":charset=") + hex, "family"}).empty();
    };
    if (no_font_for("e01") || !no_font_for("1000")) GTEST_SKIP() << "needs a Thai font and no Myanmar font";
    const nlohmann::json missing = testing::run_in_page(view, R"JS(
        const text = 'รับประทานครั้งละ 1 เม็ด Give 1 tablet မြန်';
        if (!(await QelLabelI18n.prepareGlyphs(text, document))) return 'not prepared';
        const label = document.createElement('div');
        label.className = 'plabel';
        document.body.append(label);
        const fonts = getComputedStyle(label).fontFamily;
        label.remove();
        return ['normal', 'bold'].map((weight) => QelLabelI18n.inspectGlyphs(text, fonts, document, weight).missing.join(' '));
    )JS");
    EXPECT_EQ(missing, nlohmann::json::parse(R"(["မ ြ န ်", "မ ြ န ်"])")) << missing;
}

// The left edge and the top of each word `word` in a PDF, page by page, in
// millimetres (pdftotext's word boxes).
std::vector<std::vector<std::pair<double, double>>> word_places(const stdfs::path& pdf, const std::string& word) {
    const std::string boxes = tool_output("pdftotext", {"-bbox", pdf.string(), "-"});
    static const std::regex place(R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)"[^>]*>([^<]*)</word>)re");
    std::vector<std::vector<std::pair<double, double>>> pages;
    std::size_t at = 0;
    while ((at = boxes.find("<page ", at)) != std::string::npos) {
        const std::size_t end = boxes.find("</page>", at);
        const std::string page = boxes.substr(at, end - at);
        pages.emplace_back();
        for (std::sregex_iterator m(page.begin(), page.end(), place), last; m != last; ++m)
            if ((*m)[3] == word) pages.back().emplace_back(std::stod((*m)[1]) / 72 * 25.4, std::stod((*m)[2]) / 72 * 25.4);
        at = end;
    }
    return pages;
}

// Price tags printed on A4 label sheets land where the sheet's labels are:
// tags of 38 x 25 mm five across from the page's 10 mm margin, each sheet on
// its page as the first.
TEST_F(ClinicSaleInShell, TagSheetsPrintEachTagAtItsSize) {
    start_clinic(view);
    testing::LoopbackListener device;
    ASSERT_TRUE(cups->add_pdf_driver_queue("Office-tags", device.port()));
    const nlohmann::json printed = testing::run_in_page(view, R"JS(
        const S = QelApp.store();
        const old = await S.get('meta', 'printers');
        const record = {id: 'printers', value: {...old?.value, report: 'Office-tags'}};
        await S.commit([old ? {op: 'put', kind: 'meta', record, base: old.rev} : {op: 'put', kind: 'meta', record},
            {op: 'put', kind: 'products', record: {name: 'ป้ายทดสอบ', category: 'household', unit: 'ชิ้น', priceSatang: 25000, type: 'good',
                barcodes: ['8850001112223'], reorderLevel: 0, drug: null, register: '', items: [], retired: false}}]);
        document.querySelectorAll('.modal .modal-x').forEach((x) => x.click());
        location.hash = '#/tags';
        const until = Date.now() + 60000;
        while (!document.getElementById('tagFind') && Date.now() < until) await new Promise((r) => setTimeout(r, 20));
        const type = (input, value) => { input.value = value; input.dispatchEvent(new Event('input', {bubbles: true})); };
        type(document.getElementById('tagFind'), 'ป้ายทดสอบ');
        await new Promise((r) => setTimeout(r, 50));
        type(document.querySelector('.v18-pick input'), '60');  // 55 tags a sheet: two sheets
        const size = document.getElementById('tagSize');
        size.value = '38x25';
        size.dispatchEvent(new Event('change', {bubbles: true}));
        await new Promise((r) => setTimeout(r, 50));
        document.getElementById('tagPrint').click();
        const said = () => document.querySelector('.notice')?.textContent ?? '';
        while (!said().includes('เครื่องพิมพ์') && Date.now() < until) await new Promise((r) => setTimeout(r, 50));
        return said();
    )JS");
    EXPECT_EQ(printed, "ส่งป้ายราคาไปเครื่องพิมพ์แล้ว");
    auto bytes = device.next_connection(120);
    ASSERT_TRUE(bytes) << "the tag sheets did not reach the queue";
    const stdfs::path pdf = test_home / "tags.pdf";
    std::ofstream(pdf, std::ios::binary) << *bytes;
    const auto pages = word_places(pdf, "8850001112223");
    ASSERT_EQ(pages.size(), 2u);
    ASSERT_EQ(pages[0].size(), 55u);
    ASSERT_EQ(pages[1].size(), 5u);
    // In order: rows of five. Each tag's code at the same place in its tag.
    const auto [left, top] = pages[0][0];
    EXPECT_GT(left, 10);
    EXPECT_LT(left, 10 + 38);
    for (std::size_t i = 0; i < pages[0].size(); ++i) {
        EXPECT_NEAR(pages[0][i].first, left + 38.0 * static_cast<double>(i % 5), 0.3) << "tag " << i;
        EXPECT_NEAR(pages[0][i].second, top + 25.0 * static_cast<double>(i / 5), 0.3) << "tag " << i;
    }
    EXPECT_NEAR(pages[1][0].first, left, 0.3) << "the second sheet as the first";
    EXPECT_NEAR(pages[1][0].second, top, 0.3) << "the second sheet as the first";
}

TEST_F(PrintingInShell, QueueThatWouldHoldTheJobPrintsNothing) {
    struct Case {
        std::string queue;
        bool driver;
        std::string tool;
        std::string text;
    };
    const Case cases[] = {
        {"raw-stopped", false, "cupsdisable", "เครื่องพิมพ์ \"raw-stopped\" หยุดทำงานอยู่ จึงไม่ได้ส่งงานไป"},
        {"raw-rejecting", false, "cupsreject", "เครื่องพิมพ์ \"raw-rejecting\" ไม่รับงานพิมพ์อยู่ จึงไม่ได้ส่งงานไป"},
        {"driver-stopped", true, "cupsdisable", "เครื่องพิมพ์ \"driver-stopped\" หยุดทำงานอยู่ จึงไม่ได้ส่งงานไป"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.driver ? cups->add_pdf_driver_queue(c.queue, 9) : cups->add_socket_queue(c.queue, 9));
        ASSERT_EQ(cups->run_tool(c.tool, {c.queue}), 0);
        nlohmann::json got = print_silent({{"printer", c.queue}, {"widthMm", 80}, {"heightMm", 100}});
        EXPECT_EQ(got["ok"], false);
        EXPECT_EQ(got["value"], c.text);
        EXPECT_EQ(tool_output("lpstat", {"-o", c.queue}), "") << "no job waits in " << c.queue;
    }
}

TEST_F(PrintingInShell, ReceiptJobAbortedByItsBackendFails) {
    // Nothing listens on port 9; the backend gives up after a second and the
    // queue aborts the job instead of retrying it.
    const std::string queue = "Receipt-unplugged";
    ASSERT_EQ(cups->run_tool("lpadmin", {"-p", queue, "-E", "-v", "socket://127.0.0.1:9/?contimeout=1", "-o",
                                         "printer-error-policy=abort-job"}),
              0);
    nlohmann::json got = print_silent({{"printer", queue}, {"widthMm", 80}, {"heightMm", 100}});
    EXPECT_EQ(got["ok"], false);
    EXPECT_TRUE(got["value"].get<std::string>().starts_with(
        "พิมพ์ไม่สำเร็จ ระบบพิมพ์ยกเลิกงานที่ส่งไปเครื่องพิมพ์ \"Receipt-unplugged\""))
        << got;
}

TEST_F(PrintingInShell, WithoutASizeTheQueuesOwnMediaIsUsed) {
    testing::LoopbackListener device;
    const std::string queue = "Label-4x6";
    ASSERT_TRUE(cups->add_pdf_driver_queue(queue, device.port()));
    ASSERT_EQ(cups->run_tool("lpadmin", {"-p", queue, "-o", "PageSize=w288h432"}), 0);
    nlohmann::json got = print_silent({{"printer", queue}, {"widthMm", 0}, {"heightMm", 0}});
    ASSERT_EQ(got["ok"], true) << got;
    auto bytes = device.next_connection(120);
    ASSERT_TRUE(bytes);
    const stdfs::path captured = test_home / "label.pdf";
    std::ofstream(captured, std::ios::binary) << *bytes;
    const PageSize size = pdf_page_size(captured);
    EXPECT_NEAR(size.width, 4 * 72, 1.0);
    EXPECT_NEAR(size.height, 6 * 72, 1.0);

    // A receipt queue's own paper decides its dots across.
    testing::LoopbackListener receipt_device;
    const std::string receipt = "Receipt-58-roll";
    ASSERT_TRUE(cups->add_socket_queue(receipt, receipt_device.port()));
    ASSERT_EQ(cups->run_tool("lpadmin", {"-p", receipt, "-o", "media-default=custom_58x100mm_58x100mm"}), 0);
    got = print_silent({{"printer", receipt}, {"widthMm", 0}, {"heightMm", 0}});
    ASSERT_EQ(got["ok"], true) << got;
    bytes = receipt_device.next_connection(60);
    ASSERT_TRUE(bytes);
    auto dots = testing::read_escpos_raster(*bytes);
    ASSERT_TRUE(dots) << dots.error();
    EXPECT_EQ(dots->width, 384);
}

TEST_F(PrintingInShell, UnknownPrinterIsNotFound) {
    nlohmann::json got = print_silent({{"printer", "Nowhere"}, {"widthMm", 80}, {"heightMm", 297}, {"pdf", nullptr}});
    EXPECT_EQ(got["ok"], false);
    EXPECT_EQ(got["value"], "ไม่พบเครื่องพิมพ์ \"Nowhere\" ในเครื่องนี้");
}

// Run in a process of its own: the CUPS client keeps the server it first
// talked to for each thread.
class SchedulerOutOfReach : public PrintingInShell {};

TEST_F(SchedulerOutOfReach, WindowAnswersWhileTheSchedulerHangs) {
    // A scheduler that takes connections and never answers: a listener that
    // never accepts, so the kernel holds the connection in its backlog.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 8), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    setenv("CUPS_SERVER", ("127.0.0.1:" + std::to_string(ntohs(address.sin_port))).c_str(), 1);

    run_in_page_now("window.__printers = 'pending';"
                    "window.__QELVANE__.core.invoke('list_printers', {}).then("
                    "  v => { window.__printers = {ok: true, value: v}; },"
                    "  e => { window.__printers = {ok: false, value: String(e && e.message || e)}; });"
                    "return true;");
    // The command reached the scheduler: its connection waits to be taken.
    ASSERT_TRUE(testing::pump_until(
        [listener] {
            pollfd waiting{listener, POLLIN, 0};
            return poll(&waiting, 1, 0) == 1;
        },
        std::chrono::seconds(60)));
    // The page runs and the window answers while the scheduler has not.
    EXPECT_EQ(run_in_page_now("return window.__printers;"), "pending");

    close(listener);  // the waiting connection is reset
    ASSERT_TRUE(testing::pump_until([] { return run_in_page_now("return window.__printers;") != "pending"; },
                                    std::chrono::seconds(90)));
    const nlohmann::json answer = run_in_page_now("return window.__printers;");
    EXPECT_EQ(answer["ok"], false);
    EXPECT_TRUE(answer["value"].get<std::string>().starts_with("อ่านรายชื่อเครื่องพิมพ์ไม่ได้: ")) << answer;
}

}  // namespace
}  // namespace qel

int main(int argc, char** argv) {
    // The home, Documents and XDG folders are the test's before GLib reads them.
    auto clean_up = qel::testing::use_private_xdg_folders("qel-printing-shell-test");
    qel::test_home = std::filesystem::temp_directory_path() / ("qel-printing-home-" + std::to_string(getpid()));
    std::filesystem::create_directories(qel::test_home / "Documents");
    setenv("HOME", qel::test_home.c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    int rc = 1;
    {
        auto started = qel::testing::PrivateCups::start();
        if (!started) {
            std::fprintf(stderr, "cannot start the private CUPS scheduler: %s\n", started.error().c_str());
        } else {
            std::unique_ptr<qel::testing::PrivateCups> owned(*started);
            qel::cups = owned.get();
            rc = RUN_ALL_TESTS();
        }
    }
    std::filesystem::remove_all(qel::test_home);
    clean_up();
    return rc;
}

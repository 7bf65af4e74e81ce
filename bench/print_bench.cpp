// Silent printing, in one run:
// - to PDF: the same 80 x 200 mm receipt printed through print_silent in the
//   real shell and through a warm headless chromium page's page.pdf(); prints
//   both medians, their ratio and the file sizes;
// - to printers of a private CUPS scheduler: the receipt to a raw queue (the
//   page drawn, dithered and sent as ESC/POS raster) against the same receipt
//   as PDF to a queue with a driver, each from the call to the last byte at
//   the queue's device; prints both medians and their ratio.
// Run: xvfb-run -a build/bench/bench_print [runs]

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include "commands/dispatcher.h"
#include "loopback_listener.h"
#include "platform/user_folders.h"
#include "private_cups.h"
#include "shell/run_shell.h"
#include "web_view_driver.h"

// main sets up private folders, a print scheduler with two queues and a shell, then times
// print_silent to a PDF file from inside the page. It next runs the chromium reference as a child
// process and reads its figures from a pipe. Last, print_to_device prints to each queue in turn,
// with loopback listeners in this process standing as the printers, so that the arrival of the
// last byte can be timed. The order matters: the scheduler and HOME must be in place before the
// shell opens.
extern char** environ;

namespace {

namespace stdfs = std::filesystem;

// A file that cannot be opened gives an empty string, not an error.
std::string read_file(const stdfs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The reference's one line of JSON.
std::string run_chromium(int runs, const stdfs::path& out_pdf) {
    int fds[2];
    if (pipe(fds) != 0) return "";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<std::string> argv{QEL_BENCH_NODE, QEL_BENCH_DIR "/print_chromium.mjs", QEL_BENCH_DIR "/print_receipt.html",
                                  std::to_string(runs), out_pdf.string()};
    // These pointers lead into the strings of argv, which must stay unchanged until the spawn; the
    // list must end in a null pointer.
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    // playwright-core resolves from the project's node_modules.
    const std::string cwd = QEL_PROJECT_DIR;
    // The child inherits the working directory, so the whole process moves to the project's folder
    // for the spawn and then back. A relative path used by another thread in between would resolve
    // there.
    const std::string old = stdfs::current_path().string();
    chdir(cwd.c_str());
    const int spawned = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    chdir(old.c_str());
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must go before the read loop, or the loop would never see
    // end of file.
    close(fds[1]);
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    // Waiting comes after reading, because a child blocked on a full pipe would never exit. After
    // a failed spawn pid may still be -1, with which waitpid would wait for any child of this
    // process.
    if (spawned == 0) waitpid(pid, nullptr, 0);
    return out;
}

// Takes a copy, so the caller's order is kept. The list must not be empty; with an even count the
// upper middle is taken, so ten values give the sixth smallest.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The median covers all measured runs, while bytes is the size of the last delivery alone.
struct Deliveries {
    double median_ms = 0;
    std::size_t bytes = 0;
};

// The receipt printed to `queue` `runs` times after one warm-up: from the
// page's call to the last byte at the device.
std::optional<Deliveries> print_to_device(WebKitWebView* view, const std::string& queue,
                                          qel::testing::LoopbackListener& device, int runs) {
    const nlohmann::json args = {{"printer", queue}, {"widthMm", 80}, {"heightMm", 200}};
    // The script returns at once and leaves the outcome in window.__printed when the promise
    // settles. Clearing it first keeps the previous run's answer from being taken for this one's.
    const std::string call = "window.__printed = null; window.__QELVANE__.core.invoke('print_silent', " +
                             args.dump() +
                             ").then(v => { window.__printed = {ok: true, value: v}; },"
                             " e => { window.__printed = {ok: false, value: String(e && e.message || e)}; });"
                             "return true;";
    std::vector<double> times;
    Deliveries result;
    // Runs from 0 through `runs`, one print more than is measured, since the first is dropped.
    for (int i = 0; i <= runs; ++i) {
        const auto started = std::chrono::steady_clock::now();
        qel::testing::run_in_page(view, call);
        std::optional<qel::testing::LoopbackListener::Delivery> delivered;
        nlohmann::json answer;
        // The page's answer and the bytes at the device can come in either order, so both are
        // polled and each is kept once it has arrived. Waiting for both also keeps one run from
        // spilling into the next.
        const bool ended = qel::testing::pump_until(
            [&] {
                if (!delivered) delivered = device.next_delivery(0);
                if (answer.is_null()) answer = qel::testing::run_in_page(view, "return window.__printed;");
                return delivered && !answer.is_null();
            },
            std::chrono::seconds(120));
        if (!ended || answer["ok"] != true) {
            std::fprintf(stderr, "printing to %s failed: %s\n", queue.c_str(), answer.dump().c_str());
            return std::nullopt;
        }
        if (i == 0) continue;  // warm-up
        // Uses the listener's own time stamp for the last byte, so neither the polling nor a later
        // answer from the page lengthens the figure.
        times.push_back(std::chrono::duration<double, std::milli>(delivered->last_byte - started).count());
        result.bytes = delivered->bytes.size();
    }
    result.median_ms = median(times);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number reads as 0 and is raised to 1, because median needs at least one
    // value.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    auto clean_up = qel::testing::use_private_xdg_folders("qel-bench-print");
    const stdfs::path home = stdfs::temp_directory_path() / ("qel-bench-print-" + std::to_string(getpid()));
    stdfs::create_directories(home / "Documents");
    // The chromium child is spawned with this environment, so it gets the temporary HOME too.
    setenv("HOME", home.c_str(), 1);

    // The scheduler and its queues, before the shell's print system looks
    // for a scheduler.
    auto started_cups = qel::testing::PrivateCups::start();
    if (!started_cups) {
        std::fprintf(stderr, "cannot start the private CUPS scheduler: %s\n", started_cups.error().c_str());
        return 1;
    }
    std::unique_ptr<qel::testing::PrivateCups> cups(*started_cups);
    // One listener per queue, so a delivery cannot be taken for the other queue's.
    qel::testing::LoopbackListener receipt_printer, pdf_printer;
    if (!cups->add_socket_queue("receipt-raw", receipt_printer.port()) ||
        !cups->add_pdf_driver_queue("pdf-driver", pdf_printer.port())) {
        std::fprintf(stderr, "cannot add the queues\n");
        return 1;
    }

    static const std::string page = read_file(QEL_BENCH_DIR "/print_receipt.html");
    qel::ShellBuilder builder;
    builder.set_command_handler(qel::dispatch_invoke);
    auto opened = qel::testing::open_shell(std::move(builder), qel::build_app_context(qel::testing::single_page_assets(page)));
    if (!opened) {
        std::fprintf(stderr, "cannot open the shell: %s\n", opened.error().c_str());
        return 1;
    }
    std::unique_ptr<qel::Shell> shell(opened->shell);

    // Every run is given this same path, so the size read after the loop is that of one receipt,
    // not a sum.
    const stdfs::path ours = qel::platform::documents_folder() / "receipt.pdf";
    auto print_once = [&] {
        const nlohmann::json args = {{"printer", ""}, {"widthMm", 80}, {"heightMm", 200}, {"pdf", ours.string()}};
        return qel::testing::await_in_page(opened->view,
                                           "window.__QELVANE__.core.invoke('print_silent', " + args.dump() + ")");
    };
    // This first print is left out of the times and shows that printing works before any are
    // taken.
    if (nlohmann::json warm = print_once(); warm["ok"] != true) {
        std::fprintf(stderr, "print_silent failed: %s\n", warm.dump().c_str());
        return 1;
    }
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto started = std::chrono::steady_clock::now();
        print_once();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    }
    const double our_median = median(times);
    const auto our_bytes = stdfs::file_size(ours);

    const stdfs::path theirs = home / "chromium.pdf";
    // Parsing without exceptions turns empty or broken output into a discarded value, which the
    // is_object test catches.
    const nlohmann::json reference = nlohmann::json::parse(run_chromium(runs, theirs), nullptr, false);
    if (!reference.is_object()) {
        std::fprintf(stderr, "the chromium reference gave no result\n");
        return 1;
    }
    const double their_median = reference["medianMs"].get<double>();
    std::printf("print_silent to PDF (WebKitGTK): median %.1f ms over %d runs, %ju bytes\n", our_median, runs,
                static_cast<std::uintmax_t>(our_bytes));
    std::printf("chromium page.pdf() (warm):       median %.1f ms over %d runs, %ju bytes\n", their_median, runs,
                static_cast<std::uintmax_t>(reference["bytes"].get<std::uintmax_t>()));
    // Below 1 means print_silent was faster: 150 ms against 200 ms gives 0.75.
    std::printf("time ratio print_silent / chromium: %.2f\n", our_median / their_median);

    // The queues are measured one after the other, so the two kinds of job do not compete for the
    // machine.
    const auto raster = print_to_device(opened->view, "receipt-raw", receipt_printer, runs);
    const auto pdf = print_to_device(opened->view, "pdf-driver", pdf_printer, runs);
    if (!raster || !pdf) return 1;
    std::printf("receipt to a raw queue (ESC/POS raster): median %.1f ms over %d runs, %zu bytes at the device\n",
                raster->median_ms, runs, raster->bytes);
    std::printf("receipt to a driver queue (PDF):         median %.1f ms over %d runs, %zu bytes at the device\n",
                pdf->median_ms, runs, pdf->bytes);
    std::printf("time ratio raster / PDF, page to bytes delivered: %.2f (goal: under 1.5)\n",
                raster->median_ms / pdf->median_ms);
    // The shell goes first, while the folders it was opened with still exist.
    shell.reset();
    stdfs::remove_all(home);
    clean_up();
    return 0;
}

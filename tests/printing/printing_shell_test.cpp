// Silent printing from the real shell: the page calls print_silent through
// the real bridge and dispatcher, WebKitGTK prints the window's page into a
// PDF file below Documents or to a queue of a private CUPS scheduler whose
// device is a loopback listener.

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>

#include "commands/dispatcher.h"
#include "loopback_listener.h"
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

TEST_F(PrintingInShell, PageToACupsQueueArrivesAsThatPdf) {
    testing::LoopbackListener device;
    const std::string queue = "Receipt-80";
    ASSERT_TRUE(cups->add_socket_queue(queue, device.port()));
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

TEST_F(PrintingInShell, WithoutASizeTheQueuesOwnMediaIsUsed) {
    testing::LoopbackListener device;
    const std::string queue = "Label-4x6";
    ASSERT_TRUE(cups->add_socket_queue(queue, device.port()));
    ASSERT_EQ(cups->run_tool("lpadmin", {"-p", queue, "-o", "media-default=na_index-4x6_4x6in"}), 0);
    nlohmann::json got = print_silent({{"printer", queue}, {"widthMm", 0}, {"heightMm", 0}});
    ASSERT_EQ(got["ok"], true) << got;
    auto bytes = device.next_connection(120);
    ASSERT_TRUE(bytes);
    const stdfs::path captured = test_home / "label.pdf";
    std::ofstream(captured, std::ios::binary) << *bytes;
    const PageSize size = pdf_page_size(captured);
    EXPECT_NEAR(size.width, 4 * 72, 1.0);
    EXPECT_NEAR(size.height, 6 * 72, 1.0);
}

TEST_F(PrintingInShell, UnknownPrinterIsNotFound) {
    nlohmann::json got = print_silent({{"printer", "Nowhere"}, {"widthMm", 80}, {"heightMm", 297}, {"pdf", nullptr}});
    EXPECT_EQ(got["ok"], false);
    EXPECT_EQ(got["value"], "ไม่พบเครื่องพิมพ์ \"Nowhere\" ในเครื่องนี้");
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

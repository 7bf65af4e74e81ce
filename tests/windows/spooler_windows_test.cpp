// The winspool body under wine, whose spooler hands jobs to CUPS: a RAW job
// to a private scheduler's queue arrives at the device byte for byte. Run by
// with_private_cups.sh, which makes the scheduler and the queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "platform/spooler.h"

namespace qel::platform {
namespace {

using namespace std::chrono_literals;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The Unix path of the capture file as this Windows program reaches it
// (wine's Z: drive is the Unix root).
std::filesystem::path capture_file() {
    std::string path = "Z:" + environment("QEL_WINE_CAPTURE");
    std::ranges::replace(path, '/', '\\');
    return path;
}

std::string read_whole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class SpoolerWindows : public testing::Test {
protected:
    void SetUp() override {
        if (printer_.empty()) GTEST_SKIP() << "run by with_private_cups.sh";
    }
    const std::string printer_ = environment("QEL_WINE_PRINTER");
};

TEST_F(SpoolerWindows, ListsTheSchedulersQueue) {
    auto names = system_spooler().printer_names();
    ASSERT_TRUE(names.has_value()) << names.error().message;
    EXPECT_NE(std::ranges::find(*names, printer_), names->end());
}

TEST_F(SpoolerWindows, RawJobArrivesByteForByte) {
    // Every byte value, then a receipt printer's cut command.
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<std::uint8_t>(i));
    const std::string cut("\x1b@Qel\n\x1dV\0", 9);
    bytes.insert(bytes.end(), cut.begin(), cut.end());

    auto printer = system_spooler().open_printer(printer_);
    ASSERT_TRUE(printer.has_value()) << printer.error().message;
    ASSERT_TRUE((*printer)->start_document(RawDocument{"cash drawer"}).has_value());
    ASSERT_TRUE((*printer)->start_page().has_value());
    auto written = (*printer)->write(bytes);
    ASSERT_TRUE(written.has_value()) << written.error().message;
    EXPECT_EQ(*written, bytes.size());
    ASSERT_TRUE((*printer)->end_page().has_value());
    auto ended = (*printer)->end_document();
    ASSERT_TRUE(ended.has_value()) << ended.error().message;

    const std::string expected(bytes.begin(), bytes.end());
    std::string arrived;
    for (int i = 0; i < 600 && arrived.size() < expected.size(); ++i) {
        std::this_thread::sleep_for(50ms);
        arrived = read_whole(capture_file());
    }
    EXPECT_EQ(arrived, expected);
    auto status = (*printer)->job_status();
    ASSERT_TRUE(status.has_value()) << status.error().message;
    EXPECT_NE(status->progress, JobProgress::cancelled);
}

TEST_F(SpoolerWindows, QueueStateComesFromThePrinterDetails) {
    auto status = system_spooler().queue_status(printer_);
    ASSERT_TRUE(status.has_value()) << status.error().message;
    EXPECT_FALSE(status->stopped);
    EXPECT_TRUE(status->accepting_jobs);
    EXPECT_TRUE(status->takes_pages);
}

TEST_F(SpoolerWindows, UnknownPrinterIsAnError) {
    auto printer = system_spooler().open_printer("No Such Printer 7");
    ASSERT_FALSE(printer.has_value());
    EXPECT_NE(printer.error().code, 0);
    EXPECT_FALSE(printer.error().message.empty());
}

}  // namespace
}  // namespace qel::platform

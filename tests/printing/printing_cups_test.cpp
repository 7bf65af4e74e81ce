// The printer list and the cash drawer against a CUPS scheduler of the
// test's own, whose socket queues end in loopback listeners.

#include <gtest/gtest.h>

#include <cups/cups.h>

#include <future>
#include <memory>
#include <thread>

#include "commands/dispatcher.h"
#include "loopback_listener.h"
#include "platform/spooler.h"
#include "printing/raw_job.h"
#include "printing/receipt_print.h"
#include "private_cups.h"

namespace qel {
namespace {

// Set by main before the tests run and owned there. All tests share this one scheduler, so queues
// added by one test are still there in the next.
testing::PrivateCups* cups = nullptr;

struct Answer {
    bool ok = false;
    nlohmann::json value;
};

// Calls a command through the application's dispatcher, as the page does,
// and waits for its answer, which comes from the task runtime.
Answer call(const std::string& name, nlohmann::json args) {
    // Shared with the reply, so that an answer coming after the wait below has given up still
    // finds a live promise.
    auto answered = std::make_shared<std::promise<Answer>>();
    CommandCall c;
    c.name = name;
    c.args.value = std::move(args);
    c.reply = Reply([answered](bool ok, const nlohmann::json& value) { answered->set_value({ok, value}); });
    EXPECT_TRUE(dispatch_invoke(std::move(c)));
    auto answer = answered->get_future();
    // The limit turns a lost answer into a test failure instead of a hang. The empty Answer
    // returned then has ok false.
    if (answer.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << name << " was not answered";
        return {};
    }
    return answer.get();
}

// The answer is a JSON string that itself contains JSON, so it is parsed a second time here.
nlohmann::json printer_list() {
    Answer a = call("list_printers", nlohmann::json::object());
    EXPECT_TRUE(a.ok) << a.value;
    EXPECT_TRUE(a.value.is_string()) << "the list travels as a JSON text";
    return nlohmann::json::parse(a.value.get<std::string>());
}

std::string last_job_title(const std::string& queue) {
    cups_job_t* jobs = nullptr;
    // All states are asked for, because a job may have completed by the time the test looks.
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
    std::string title;
    // Picks the highest job id rather than relying on the order of the list. With no jobs, or a
    // count of -1 after an error, the title stays empty.
    int newest = 0;
    for (int i = 0; i < count; ++i)
        if (jobs[i].id > newest) {
            newest = jobs[i].id;
            title = jobs[i].title ? jobs[i].title : "";
        }
    cupsFreeJobs(count, jobs);
    return title;
}

int jobs_not_completed(const std::string& queue) {
    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ACTIVE);
    cupsFreeJobs(count, jobs);
    // An error gives -1, not 0, so a check for zero jobs cannot pass just because the scheduler
    // did not answer.
    return count;
}

// Runs first: a scheduler without printers.
TEST(PrintersOnCups, EmptySchedulerListsNothing) {
    // Holds only while no test has added a queue to the shared scheduler.
    EXPECT_EQ(printer_list(), nlohmann::json::parse(R"({"default": "", "names": []})"));
}

TEST(PrintersOnCups, ListIsSortedValidTextWithTheDefaultRepaired) {
    // The names cover upper and lower case, Thai text, shell characters and bytes that are not
    // UTF-8.
    for (const std::string name : {"Zeta", "HP", "เครื่องพิมพ์ใบเสร็จ", "bad\xFF\xFEname", "a&b;c"})
        ASSERT_TRUE(cups->add_socket_queue(name, 9)) << name;
    ASSERT_EQ(cups->run_tool("lpadmin", {"-d", "bad\xFF\xFEname"}), 0);
    const nlohmann::json list = printer_list();
    // The order is by bytes: capitals, then small letters, then Thai. The name with broken bytes
    // is absent here, although it is the default.
    EXPECT_EQ(list["names"], nlohmann::json::parse(R"(["HP", "Zeta", "a&b;c", "เครื่องพิมพ์ใบเสร็จ"])"));
    // Each of the two bad bytes becomes one U+FFFD.
    EXPECT_EQ(list["default"], "bad\uFFFD\uFFFDname");

    // A second default shows that the list is read anew for each call.
    ASSERT_EQ(cups->run_tool("lpadmin", {"-d", "Zeta"}), 0);
    EXPECT_EQ(printer_list()["default"], "Zeta");
}

TEST(CashDrawerOnCups, PulseReachesTheDeviceAsItsOnlyBytes) {
    testing::LoopbackListener device;
    const std::string queue = "ลิ้นชักเก็บเงิน";
    ASSERT_TRUE(cups->add_socket_queue(queue, device.port()));

    // The blanks and the tab around the name must be trimmed for the queue to be found.
    Answer a = call("open_cash_drawer", {{"printer", "  " + queue + "\t"}});
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(a.value, nullptr);
    // Returns once the queue has closed its connection, so the comparison below sees everything
    // that was sent.
    auto bytes = device.next_connection(60);
    ASSERT_TRUE(bytes) << "the queue sent nothing to its device";
    // The length is given because the third byte is NUL, which would otherwise end the string.
    EXPECT_EQ(*bytes, std::string("\x1B\x70\x00\x19\xFA", 5));
    EXPECT_EQ(last_job_title(queue), "Quelvane cash drawer");
}

TEST(CashDrawerOnCups, StoppedRefusingAndUnknownPrinters) {
    // A stopped queue would keep the pulse and open the drawer whenever it
    // is started again; a refusing one would not take it.
    struct Case {
        std::string queue;
        std::string tool;
        std::string text;
    };
    const Case cases[] = {
        {"stopped", "cupsdisable", "เครื่องพิมพ์ \"stopped\" หยุดทำงานอยู่ จึงไม่ได้ส่งงานไป"},
        {"closed", "cupsreject", "เครื่องพิมพ์ \"closed\" ไม่รับงานพิมพ์อยู่ จึงไม่ได้ส่งงานไป"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(cups->add_socket_queue(c.queue, 9));
        // cupsdisable stops a queue that still accepts jobs, while cupsreject leaves it running
        // but closed to new ones, so the two cases reach different messages.
        ASSERT_EQ(cups->run_tool(c.tool, {c.queue}), 0);
        Answer refused = call("open_cash_drawer", {{"printer", c.queue}});
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.value, c.text);
        // The error text alone would not prove that nothing was queued, so the scheduler is asked
        // as well.
        EXPECT_EQ(jobs_not_completed(c.queue), 0) << "no pulse waits in " << c.queue;
    }

    Answer unknown = call("open_cash_drawer", {{"printer", "Nowhere"}});
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.value, "ไม่พบเครื่องพิมพ์ \"Nowhere\" ในเครื่องนี้");
    // CUPS finds queues whatever their letter case; the check does not.
    Answer other_case = call("open_cash_drawer", {{"printer", "CLOSED"}});
    // The queue "closed" exists from the loop above, so only the letter case can make this lookup
    // fail.
    EXPECT_EQ(other_case.value, "ไม่พบเครื่องพิมพ์ \"CLOSED\" ในเครื่องนี้");

    // A quote in the name gets the message for an invalid name, not the one for an unknown
    // printer.
    Answer bad = call("open_cash_drawer", {{"printer", "x\"y"}});
    EXPECT_EQ(bad.value, "ชื่อเครื่องพิมพ์ไม่ถูกต้อง");
    Answer missing = call("open_cash_drawer", nlohmann::json::object());
    EXPECT_EQ(missing.value,
              "invalid args `printer` for command `open_cash_drawer`: command open_cash_drawer missing required key printer");
}

TEST(QueueStatusOnCups, RawQueuesAreToldFromDriverQueues) {
    platform::Spooler& spooler = platform::system_spooler();
    ASSERT_TRUE(cups->add_socket_queue("raw-status", 9));
    ASSERT_TRUE(cups->add_pdf_driver_queue("driver-status", 9));
    // Gives the raw queue a default paper of 58 by 210 mm, whose width is read back below.
    ASSERT_EQ(cups->run_tool("lpadmin", {"-p", "raw-status", "-o", "media-default=custom_58x210mm_58x210mm"}), 0);

    auto raw = spooler.queue_status("raw-status");
    ASSERT_TRUE(raw) << raw.error().message;
    // This is what sets the two queues apart: the raw one does not take pages, the one with a
    // driver does.
    EXPECT_FALSE(raw->takes_pages);
    EXPECT_FALSE(raw->stopped);
    EXPECT_TRUE(raw->accepting_jobs);
    ASSERT_TRUE(raw->default_media);
    // The width is in millimetres; the tolerance allows for conversion between units.
    EXPECT_NEAR(raw->default_media->width, 58, 0.01);

    auto driver = spooler.queue_status("driver-status");
    ASSERT_TRUE(driver) << driver.error().message;
    EXPECT_TRUE(driver->takes_pages);

    // Each queue gets one change only, so stopping and refusing are seen to be reported
    // separately.
    ASSERT_EQ(cups->run_tool("cupsdisable", {"driver-status"}), 0);
    ASSERT_EQ(cups->run_tool("cupsreject", {"raw-status"}), 0);
    EXPECT_TRUE(spooler.queue_status("driver-status")->stopped);
    EXPECT_FALSE(spooler.queue_status("raw-status")->accepting_jobs);
    // An unknown queue gives an error, not a status with default values.
    EXPECT_FALSE(spooler.queue_status("gone"));
}

TEST(ReceiptJobOnCups, JobOfAQueueStoppedMeanwhileFailsAndIsRemoved) {
    // Nothing listens on port 9: the job stays with its device until the
    // queue is stopped under it.
    const std::string queue = "stops-meanwhile";
    ASSERT_TRUE(cups->add_socket_queue(queue, 9));
    const std::uint8_t bytes[] = {0x1B, 0x40};
    // Returns while the job is still unfinished, which leaves time to stop the queue before the
    // job is followed.
    auto sent = printing::send_raw_job(platform::system_spooler(), queue, printing::kReceiptJobName, bytes);
    ASSERT_TRUE(sent) << sent.error();
    ASSERT_EQ(cups->run_tool("cupsdisable", {queue}), 0);
    // `sent` owns the open job and has to stay alive while it is followed. The 60 second deadline
    // bounds the polling if the stop is never noticed.
    const printing::PrintReply reply = printing::follow_receipt_job(
        **sent, queue, std::chrono::steady_clock::now() + std::chrono::seconds(60), printing::kJobPollInterval);
    EXPECT_FALSE(reply.succeeded);
    // Only the start of the message is fixed here; the rest is printed if the check fails.
    EXPECT_TRUE(reply.text.starts_with("พิมพ์ไม่สำเร็จ เครื่องพิมพ์ \"stops-meanwhile\" หยุดทำงานระหว่างพิมพ์")) << reply.text;
    // The follower must also have removed the job, as a stopped queue would otherwise keep it as
    // active.
    EXPECT_EQ(jobs_not_completed(queue), 0) << "the job does not print when the queue is started again";
}

}  // namespace
}  // namespace qel

// Replaces gtest's own main so that the scheduler is up before the first test; if it cannot start,
// the program ends with 1 and no test runs.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    auto started = qel::testing::PrivateCups::start();
    if (!started) {
        std::fprintf(stderr, "cannot start the private CUPS scheduler: %s\n", started.error().c_str());
        return 1;
    }
    // Takes ownership of the raw pointer, so the scheduler object is destroyed when main returns,
    // after the last test.
    std::unique_ptr<qel::testing::PrivateCups> owned(*started);
    qel::cups = owned.get();
    return RUN_ALL_TESTS();
}

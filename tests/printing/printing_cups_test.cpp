// The printer list and the cash drawer against a CUPS scheduler of the
// test's own, whose socket queues end in loopback listeners.

#include <gtest/gtest.h>

#include <cups/cups.h>

#include <memory>

#include "commands/dispatcher.h"
#include "loopback_listener.h"
#include "private_cups.h"

namespace qel {
namespace {

testing::PrivateCups* cups = nullptr;

struct Answer {
    bool ok = false;
    nlohmann::json value;
};

// Calls a command through the application's dispatcher, as the page does.
Answer call(const std::string& name, nlohmann::json args) {
    Answer answer;
    bool answered = false;
    CommandCall c;
    c.name = name;
    c.args.value = std::move(args);
    c.reply = Reply([&](bool ok, const nlohmann::json& value) {
        answer = {ok, value};
        answered = true;
    });
    EXPECT_TRUE(dispatch_invoke(std::move(c)));
    EXPECT_TRUE(answered) << name << " is answered before it returns";
    return answer;
}

nlohmann::json printer_list() {
    Answer a = call("list_printers", nlohmann::json::object());
    EXPECT_TRUE(a.ok) << a.value;
    EXPECT_TRUE(a.value.is_string()) << "the list travels as a JSON text";
    return nlohmann::json::parse(a.value.get<std::string>());
}

std::string last_job_title(const std::string& queue) {
    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
    std::string title;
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
    return count;
}

// Runs first: a scheduler without printers.
TEST(PrintersOnCups, EmptySchedulerListsNothing) {
    EXPECT_EQ(printer_list(), nlohmann::json::parse(R"({"default": "", "names": []})"));
}

TEST(PrintersOnCups, ListIsSortedValidTextWithTheDefaultRepaired) {
    for (const std::string name : {"Zeta", "HP", "เครื่องพิมพ์ใบเสร็จ", "bad\xFF\xFEname", "a&b;c"})
        ASSERT_TRUE(cups->add_socket_queue(name, 9)) << name;
    ASSERT_EQ(cups->run_tool("lpadmin", {"-d", "bad\xFF\xFEname"}), 0);
    const nlohmann::json list = printer_list();
    EXPECT_EQ(list["names"], nlohmann::json::parse(R"(["HP", "Zeta", "a&b;c", "เครื่องพิมพ์ใบเสร็จ"])"));
    EXPECT_EQ(list["default"], "bad\uFFFD\uFFFDname");

    ASSERT_EQ(cups->run_tool("lpadmin", {"-d", "Zeta"}), 0);
    EXPECT_EQ(printer_list()["default"], "Zeta");
}

TEST(CashDrawerOnCups, PulseReachesTheDeviceAsItsOnlyBytes) {
    testing::LoopbackListener device;
    const std::string queue = "ลิ้นชักเก็บเงิน";
    ASSERT_TRUE(cups->add_socket_queue(queue, device.port()));

    Answer a = call("open_cash_drawer", {{"printer", "  " + queue + "\t"}});
    ASSERT_TRUE(a.ok) << a.value;
    EXPECT_EQ(a.value, nullptr);
    auto bytes = device.next_connection(60);
    ASSERT_TRUE(bytes) << "the queue sent nothing to its device";
    EXPECT_EQ(*bytes, std::string("\x1B\x70\x00\x19\xFA", 5));
    EXPECT_EQ(last_job_title(queue), "Quelvane cash drawer");
}

TEST(CashDrawerOnCups, RefusedAndUnknownPrinters) {
    ASSERT_TRUE(cups->add_socket_queue("closed", 9));
    ASSERT_EQ(cups->run_tool("cupsreject", {"closed"}), 0);
    Answer refused = call("open_cash_drawer", {{"printer", "closed"}});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "เริ่มงานพิมพ์ไม่ได้");
    EXPECT_EQ(jobs_not_completed("closed"), 0);

    Answer unknown = call("open_cash_drawer", {{"printer", "Nowhere"}});
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.value, "ไม่พบเครื่องพิมพ์ \"Nowhere\" ในเครื่องนี้");
    // CUPS finds queues whatever their letter case; the check does not.
    Answer other_case = call("open_cash_drawer", {{"printer", "CLOSED"}});
    EXPECT_EQ(other_case.value, "ไม่พบเครื่องพิมพ์ \"CLOSED\" ในเครื่องนี้");

    Answer bad = call("open_cash_drawer", {{"printer", "x\"y"}});
    EXPECT_EQ(bad.value, "ชื่อเครื่องพิมพ์ไม่ถูกต้อง");
    Answer missing = call("open_cash_drawer", nlohmann::json::object());
    EXPECT_EQ(missing.value,
              "invalid args `printer` for command `open_cash_drawer`: command open_cash_drawer missing required key printer");
}

}  // namespace
}  // namespace qel

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    auto started = qel::testing::PrivateCups::start();
    if (!started) {
        std::fprintf(stderr, "cannot start the private CUPS scheduler: %s\n", started.error().c_str());
        return 1;
    }
    std::unique_ptr<qel::testing::PrivateCups> owned(*started);
    qel::cups = owned.get();
    return RUN_ALL_TESTS();
}

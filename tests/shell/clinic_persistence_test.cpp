// A confirmed save survives the hard kill of the program, and so does a
// restore killed half-way: the records stay as they were. A normal close
// backs up the day's work before the program ends, and a page that never
// answers the close cannot keep the program from ending. The real front end
// runs in the real shell in a child process (this executable, started again
// in a process group of its own, on private XDG folders). The child makes the
// clinic's first start through the page's own form (later starts sign its
// owner in), saves visits through the page's store and reports each one as soon as its transaction completed; the
// parent kills the whole group (the program and WebKit's web and network
// processes) with SIGKILL right after the last confirmation, starts the
// program again on the same folders and asks the page for the visits. A
// sale killed right after its payment completed keeps its bill, payments,
// stock movements and the owner's balance together.

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>

#include "main/startup.h"
#include "clinic_page_scripts.h"
#include "page_process.h"
#include "shell/run_shell.h"
#include "web_view_driver.h"

namespace qel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::kMountedScreen;

constexpr const char* kChildFlag = "--clinic-child";
// The bound on the child's longest step, and on the parent's wait for its
// report: only there to end a hung test.
constexpr auto kSlowStep = std::chrono::seconds(240);
// A killed process is reaped only after its last thread has gone and its
// memory is given back; a sanitizer build on a busy machine needs seconds.
constexpr auto kKilledReaped = std::chrono::seconds(60);
constexpr const char* kRestoreChildFlag = "--restore-child";
constexpr const char* kCloseChildFlag = "--close-child";
constexpr const char* kSaleChildFlag = "--sale-child";

// ---------------------------------------------------------------------------
// The child: the program's own shell and page, driven through the web view.

// The clinic of these tests: its first start, and its owner's later sign-ins.
const std::string kFirstStart = testing::first_start("คลินิกทดสอบ", "หมอเจ้าของ", "482615");
const std::string kSignIn = testing::sign_in("", "482615");

// The pet the visits belong to, made on the first run.
constexpr const char* kTestPet = R"JS(
    const found = await QelApp.store().query('pets', 'name', {eq: 'ถั่วเหลือง'}, {limit: 1});
    if (found.length) return found[0];
    const owner = {id: crypto.randomUUID(), name: 'สมใจ ใจดี', phones: ['0812345678'], address: '', lineId: '',
                   creditSatang: 0, note: ''};
    const pet = {ownerId: owner.id, name: 'ถั่วเหลือง', species: 'dog', breed: '', sex: 'female', birthDate: '',
                 ageMode: 'birth', colour: '', microchip: '', hn: '', weightKg: null, allergies: '', chronic: '',
                 caution: '', temper: '', photos: [], deceased: false};
    const {saved} = await QelApp.store().commit([{op: 'put', kind: 'owners', record: owner},
                                           {op: 'put', kind: 'pets', record: pet}]);
    return saved[1];
)JS";

std::string visits_of(const std::string& pet_id) {
    return "return (await QelApp.store().query('visits', 'petId', {eq: " + json(pet_id).dump() +
           "}, {limit: 10000})).map((v) => v.id);";
}

// One visit, one change set: resolves once the transaction has completed.
std::string save_visit(const json& pet, int n) {
    return "const pet = " + pet.dump() + ";\n" + R"JS(
    const now = Date.now();
    const d = new Date(now);
    const date = `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
    const visit = {petId: pet.id, ownerId: pet.ownerId, date, at: now, weightKg: 12.5, tempC: 38.6,
                   symptoms: 'ไอ ครั้งที่ )JS" + std::to_string(n) + R"JS(', diagnosis: '', treatment: '',
                   vetId: QelApp.user()?.id ?? '', vetName: QelApp.user()?.name ?? '', meds: [], labs: []};
    const {saved} = await QelApp.store().commit([{op: 'put', kind: 'visits', record: visit}]);
    return saved[0].id;
)JS";
}

// The program's shell and page in this child process, with what the
// application shows once mounted; nothing (the failure reported) when the
// shell could not open.
struct ChildPage {
    Shell* shell;
    WebKitWebView* view;
    json mounted;
};
std::optional<ChildPage> open_child_page() {
    if (sodium_init() < 0) return std::nullopt;
    auto opened = testing::open_shell(assemble_shell(), build_app_context(embedded_asset_table()));
    if (!opened) {
        testing::report({{"error", opened.error()}});
        return std::nullopt;
    }
    return ChildPage{opened->shell, opened->view, testing::run_in_page(opened->view, testing::kMountedScreen)};
}

// Starts the program's page, reports what it finds, saves `saves` visits
// reporting each confirmation, then waits to be killed (or ends when there
// is nothing to save).
int run_child(int saves) {
    auto page = open_child_page();
    if (!page) return 1;
    WebKitWebView* view = page->view;
    const json& mounted = page->mounted;
    testing::report({{"mounted", mounted}});
    if (mounted.value("screen", "") == "firstStart") {
        json first = testing::run_in_page(view, kFirstStart);
        testing::report({{"firstStart", first}});
    } else if (mounted.value("screen", "") == "picker") {
        testing::report({{"signIn", testing::run_in_page(view, kSignIn)}});
    }
    json pet = testing::run_in_page(view, kTestPet);
    if (!pet.contains("id")) {
        testing::report({{"error", pet}});
        return 1;
    }
    testing::report({{"visits", testing::run_in_page(view, visits_of(pet["id"]))}});
    for (int n = 1; n <= saves; ++n) {
        json id = testing::run_in_page(view, save_visit(pet, n));
        if (!id.is_string()) {
            testing::report({{"error", id}});
            return 1;
        }
        testing::report({{"saved", id}});
    }
    if (saves == 0) return 0;
    testing::pump_until([] { return false; }, 10min);  // until killed
    return 3;
}


// The clinic of the restore test: 1,000 owners with a pet each, saved in
// change sets of 100; then a backup of them through the backups screen's
// own service; then 20 owners more. Reports the ids of every owner and pet.
constexpr const char* kClinicThenBackup = R"JS(
    const S = QelApp.store();
    const addOwners = async (from, n) => {
        for (let i = from; i < from + n; i += 100) {
            const changes = [];
            for (let j = i; j < Math.min(i + 100, from + n); j++) {
                const id = `owner-${String(j).padStart(5, '0')}`;
                changes.push({op: 'put', kind: 'owners', record: {id, name: `เจ้าของ ${j}`, phones: [`08${String(j).padStart(8, '0')}`],
                              address: 'ถนนพระราม 4 แขวงคลองเตย เขตคลองเตย กรุงเทพฯ', lineId: '', creditSatang: j, note: ''}});
                changes.push({op: 'put', kind: 'pets', record: {ownerId: id, name: `สัตว์ ${j}`, species: 'dog', breed: 'ไทยหลังอาน',
                              sex: 'female', birthDate: '', ageMode: 'birth', colour: 'น้ำตาล', microchip: '', hn: '', weightKg: 12,
                              allergies: '', chronic: '', caution: '', temper: '', photos: [], deceased: false}});
            }
            await S.commit(changes);
        }
    };
    await addOwners(0, 1000);
    const made = await QelApp.service('backups.make')();
    await addOwners(1000, 20);
    const ids = async (kind) => (await S.query(kind, null, null, {limit: 100000})).map((r) => r.id);
    return {path: made.path, owners: await ids('owners'), pets: await ids('pets')};
)JS";

// A restore of that backup, stopped for good half-way through filling its
// staging copy: the file is read 4 KB at a time and the tenth read never
// answers. Resolves once it stands there, with the databases of the page.
std::string restore_half_way(const std::string& path) {
    return "const path = " + json(path).dump() + ";\n" + R"JS(
    const fs = window.__QELVANE__.fs;
    const handle = await fs.open(path, {read: true});
    const {size} = await handle.stat();
    let reads = 0;
    let stopped = null;
    const halfWay = new Promise((resolve) => { stopped = resolve; });
    const source = {
        size,
        async read(offset, length) {
            if (++reads === 10) {
                stopped();
                return new Promise(() => {});
            }
            await handle.seek(offset, fs.SeekMode.Start);
            const buffer = new Uint8Array(Math.min(length, 4096));
            const n = await handle.read(buffer);
            return buffer.subarray(0, n ?? 0);
        },
    };
    const restore = QelStore.local.loadBackup({userId: QelApp.user().id}, source)
        .then((r) => ({finished: r}), (e) => ({failed: String(e)}));
    const first = await Promise.race([halfWay.then(() => null), restore]);
    if (first) return first;
    await new Promise((r) => setTimeout(r, 300)); // what the first reads held reaches the copy
    return {databases: (await indexedDB.databases()).map((d) => d.name)};
)JS";
}

// After the restart: the records, and the databases once the start's
// clean-up had its time.
constexpr const char* kAfterRestart = R"JS(
    const ids = async (kind) => (await QelApp.store().query(kind, null, null, {limit: 100000})).map((r) => r.id);
    const staging = async () => (await indexedDB.databases()).map((d) => d.name).filter((n) => n.includes('-staging-'));
    const until = Date.now() + 20000;
    while ((await staging()).length > 0 && Date.now() < until) await new Promise((r) => setTimeout(r, 50));
    const search = await QelApp.store().search('เจ้าของ 1019');
    return {owners: await ids('owners'), pets: await ids('pets'), staging: await staging(), found: search.owners.length};
)JS";

// The restore test's child: "fill" makes the clinic, its backup and the
// half-way restore, then waits to be killed; "check" reports the records.
int run_restore_child(const std::string& phase) {
    auto page = open_child_page();
    if (!page) return 1;
    WebKitWebView* view = page->view;
    const json& mounted = page->mounted;
    if (phase == "check") {
        // The records are read as the clinic's owner, signed in as at every start.
        testing::run_in_page(view, kSignIn);
        testing::report({{"records", testing::run_in_page(view, kAfterRestart, kSlowStep)}});
        return 0;
    }
    if (mounted.value("screen", "") != "firstStart") {
        testing::report({{"error", mounted}});
        return 1;
    }
    testing::run_in_page(view, kFirstStart);
    // A thousand owners and a backup of them take long under the sanitizers
    // on a loaded machine; the time taken goes into the report.
    const auto started = std::chrono::steady_clock::now();
    json clinic = testing::run_in_page(view, kClinicThenBackup, kSlowStep);
    clinic["ms"] = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    testing::report({{"clinic", clinic}});
    if (!clinic.contains("path")) return 1;
    testing::report({{"halfWay", testing::run_in_page(view, restore_half_way(clinic["path"]), kSlowStep)}});
    testing::pump_until([] { return false; }, 10min);  // until killed
    return 3;
}


// ---------------------------------------------------------------------------
// Normal closes: the window closed as its close button closes it.

// The completed backups below Documents, once the first one is there (the
// day's automatic backup after the first sign-in) and none is running.
constexpr const char* kAfterFirstBackup = R"JS(
    const n = window.__QELVANE__;
    const folder = await n.path.join(await n.path.documentDir(), 'Quelvane', 'backups');
    const names = async () => ((await n.fs.exists(folder)) ? await n.fs.readDir(folder) : []).map((e) => e.name);
    const until = Date.now() + 60000;
    while (Date.now() < until) {
        const all = await names();
        if (all.some((name) => name.endsWith('.qvb')) && !all.some((name) => name.endsWith('.part'))) return all;
        await new Promise((r) => setTimeout(r, 50));
    }
    return {timeout: await names()};
)JS";

// A page that hears the close and never answers it.
constexpr const char* kSilentPage =
    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>t</title></head><body><script>"
    "window.heard = 0;"
    "window.listening = window.__QELVANE__.event.listen('window://close-requested', () => { window.heard++; });"
    "</script></body></html>";

// Closes the window "main" as the window manager's close button does (a
// second time, once the page heard the first, when `twice`) and runs the
// program's event loop until the program ends; reports how long that took
// after the first close.
int close_and_run(Shell& shell, WebKitWebView* view, bool twice) {
    GtkWindow* window = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(view)));
    const auto closed_at = std::chrono::steady_clock::now();
    gtk_window_close(window);
    if (twice) {
        testing::run_in_page(view, "while (!window.heard) await new Promise((r) => setTimeout(r, 10)); return null;");
        gtk_window_close(window);
    }
    const int code = shell.run();
    const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - closed_at);
    testing::report({{"ended", {{"code", code}, {"afterMs", after.count()}}}});
    return code;
}

// "backup": the clinic's first start, its first backup, one visit saved,
// then a close. "silent": a page that never answers, closed once with a
// short wait or twice with a long one.
int run_close_child(const std::string& mode) {
    if (sodium_init() < 0) return 1;
    if (mode == "backup") {
        auto page = open_child_page();
        if (!page || page->mounted.value("screen", "") != "firstStart") return 1;
        testing::run_in_page(page->view, kFirstStart);
        testing::report({{"before", testing::run_in_page(page->view, kAfterFirstBackup)}});
        json pet = testing::run_in_page(page->view, kTestPet);
        json visit = pet.contains("id") ? testing::run_in_page(page->view, save_visit(pet, 1)) : pet;
        if (!visit.is_string()) {
            testing::report({{"error", visit}});
            return 1;
        }
        return close_and_run(*page->shell, page->view, false);
    }
    ShellBuilder builder = assemble_shell();
    const bool twice = mode == "silent-twice";
    builder.set_close_wait(twice ? 10min : 1500ms);
    auto opened = testing::open_shell(std::move(builder), build_app_context(testing::single_page_assets(kSilentPage)));
    if (!opened) {
        testing::report({{"error", opened.error()}});
        return 1;
    }
    testing::run_in_page(opened->view, "await window.listening; return null;");
    return close_and_run(*opened->shell, opened->view, twice);
}

// After the restart: the sale's bill, payments, movements and the owner's balance.
constexpr const char* kSaleAfterRestart = R"JS(
    const S = QelApp.store();
    const bills = await S.query('bills', null, null, {limit: 10});
    const billId = bills[0]?.id ?? '';
    const stock = await S.stockOnHand(['seed-M001', 'seed-M003']);
    return {
        bills: bills.map((b) => ({no: b.no, total: b.totalSatang, paid: b.paidSatang, due: b.dueSatang, status: b.status})),
        payments: (await S.query('payments', 'billId', {eq: billId})).map((p) => p.amountSatang),
        movements: (await S.query('movements', 'billId', {eq: billId})).map((m) => [m.productId, m.qty]).sort(),
        credit: (await S.get('owners', 'sale-owner'))?.creditSatang ?? null,
        stock: stock.products,
    };
)JS";

// The sale test's child: "sell" makes the first start and the sale, then
// waits to be killed; "check" reports what is stored.
int run_sale_child(const std::string& phase) {
    auto page = open_child_page();
    if (!page) return 1;
    WebKitWebView* view = page->view;
    if (phase == "check") {
        testing::run_in_page(view, kSignIn);
        testing::report({{"stored", testing::run_in_page(view, kSaleAfterRestart)}});
        return 0;
    }
    if (page->mounted.value("screen", "") != "firstStart") {
        testing::report({{"error", page->mounted}});
        return 1;
    }
    testing::run_in_page(view, kFirstStart);
    // A receipt printer the computer does not have: the print and the drawer fail at once.
    testing::report({{"paid", testing::run_in_page(view, testing::sale_script("no-such-printer"))}});
    testing::pump_until([] { return false; }, 10min);  // until killed
    return 3;
}

// ---------------------------------------------------------------------------
// The parent.

std::string self_path() { return std::filesystem::read_symlink("/proc/self/exe"); }

class ClinicPersistenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::filesystem::temp_directory_path() / ("qel-clinic-persist-" + std::to_string(getpid()));
        std::filesystem::remove_all(root_);
        env_ = testing::xdg_environment(root_);
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    // Reads messages until one carrying `key`; fails the test on an error.
    static json expect_message(testing::PageProcess& child, const std::string& key) {
        while (auto message = child.next(kSlowStep + 30s)) {
            if (message->contains("error")) {
                ADD_FAILURE() << "the child reported " << message->dump();
                return nullptr;
            }
            if (message->contains(key)) return (*message)[key];
        }
        ADD_FAILURE() << "no " << key << " from the child";
        return nullptr;
    }

    std::string root_;
    std::vector<std::string> env_;
};

TEST_F(ClinicPersistenceTest, ConfirmedVisitsSurviveSigkillOfTheProgramAndItsWebProcesses) {
    constexpr int kRounds = 3;
    constexpr int kSavesPerRound = 20;
    std::set<std::string> confirmed;

    for (int round = 0; round <= kRounds; ++round) {
        SCOPED_TRACE("start " + std::to_string(round + 1));
        const bool last = round == kRounds;
        testing::PageProcess child({self_path(), kChildFlag, std::to_string(last ? 0 : kSavesPerRound)}, env_);
        ASSERT_GT(child.pid(), 0);

        // The page starts with the application: the first start on an empty
        // data folder, the user picker afterwards.
        json mounted = expect_message(child, "mounted");
        ASSERT_TRUE(mounted.is_object()) << mounted.dump();
        ASSERT_EQ(mounted["screen"], round == 0 ? "firstStart" : "picker") << mounted.dump();
        if (round == 0) {
            json first = expect_message(child, "firstStart");
            ASSERT_EQ(first["frame"], true) << first.dump();
            EXPECT_EQ(first["user"]["role"], "owner") << first.dump();
            EXPECT_EQ(first["errors"], json::array()) << first.dump();
        } else {
            json signed_in = expect_message(child, "signIn");
            ASSERT_EQ(signed_in["frame"], true) << signed_in.dump();
        }

        // Every visit confirmed before a kill is there, and nothing else.
        json found = expect_message(child, "visits");
        ASSERT_TRUE(found.is_array()) << found.dump();
        std::set<std::string> present(found.begin(), found.end());
        EXPECT_EQ(present, confirmed) << "confirmed " << confirmed.size() << ", found " << present.size();
        if (last) {
            EXPECT_EQ(child.wait(60s), 0);
            break;
        }
        // Who will be killed, looked up now so that nothing delays the kill.
        const auto members = child.members();

        for (int n = 1; n <= kSavesPerRound; ++n) {
            json id = expect_message(child, "saved");
            ASSERT_TRUE(id.is_string()) << id.dump();
            confirmed.insert(id.get<std::string>());
        }
        // Right after the last confirmation: the program, its web process
        // and the network process that writes the database, all at once.
        ASSERT_TRUE(child.kill_all()) << "some process of the program survived SIGKILL";
        EXPECT_EQ(child.wait(kKilledReaped), 128 + SIGKILL);
        EXPECT_TRUE(std::ranges::any_of(members, [](const std::string& n) { return n.starts_with("WebKitNetwork"); }))
            << "the network process, which writes IndexedDB, was among the killed";
        EXPECT_TRUE(std::ranges::any_of(members, [](const std::string& n) { return n.starts_with("WebKitWebProc"); }))
            << "the web process was among the killed";
    }
    EXPECT_EQ(confirmed.size(), static_cast<std::size_t>(kRounds * kSavesPerRound));
}


TEST_F(ClinicPersistenceTest, ARestoreKilledHalfWayLeavesTheRecordsAsTheyWere) {
    std::filesystem::create_directories(std::filesystem::path(root_) / "Documents");
    json clinic;
    {
        testing::PageProcess child({self_path(), kRestoreChildFlag, "fill"}, env_);
        ASSERT_GT(child.pid(), 0);
        clinic = expect_message(child, "clinic");
        ASSERT_TRUE(clinic.contains("path")) << clinic.dump();
        ASSERT_EQ(clinic["owners"].size(), 1020u);
        std::printf("the clinic and its backup were made in %s ms\n", clinic["ms"].dump().c_str());
        json half = expect_message(child, "halfWay");
        ASSERT_TRUE(half.contains("databases")) << "the restore was to stand half-way: " << half.dump();
        EXPECT_TRUE(std::ranges::any_of(half["databases"], [](const json& n) {
            return n.get<std::string>().find("-staging-") != std::string::npos;
        })) << half.dump();
        ASSERT_TRUE(child.kill_all()) << "some process of the program survived SIGKILL";
        EXPECT_EQ(child.wait(kKilledReaped), 128 + SIGKILL);
    }
    testing::PageProcess again({self_path(), kRestoreChildFlag, "check"}, env_);
    json after = expect_message(again, "records");
    ASSERT_TRUE(after.is_object()) << after.dump();
    EXPECT_EQ(after["owners"], clinic["owners"]) << "every owner of before the restore, the 20 after the backup too";
    EXPECT_EQ(after["pets"], clinic["pets"]);
    EXPECT_EQ(after["found"], 1) << "the search index is the clinic's own";
    EXPECT_EQ(after["staging"], json::array()) << "the half-filled copy is deleted at the next start";
    EXPECT_EQ(again.wait(60s), 0);
}


TEST_F(ClinicPersistenceTest, ANormalCloseBacksUpTheDaysWorkBeforeTheProgramEnds) {
    const auto folder = std::filesystem::path(root_) / "Documents" / "Quelvane" / "backups";
    std::filesystem::create_directories(std::filesystem::path(root_) / "Documents");
    testing::PageProcess child({self_path(), kCloseChildFlag, "backup"}, env_);
    json before = expect_message(child, "before");
    ASSERT_TRUE(before.is_array()) << "the first start's backup was to be written: " << before.dump();
    json ended = expect_message(child, "ended");
    EXPECT_EQ(ended["code"], 0) << ended.dump();
    EXPECT_EQ(child.wait(60s), 0);

    std::set<std::string> added;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename();
        if (std::ranges::find(before, json(name)) != before.end()) continue;
        added.insert(name);
        EXPECT_TRUE(name.ends_with(".qvb")) << name << ": only finished backups are left";
        EXPECT_EQ(entry.status().permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_read |
                                                                              std::filesystem::perms::owner_write)
            << name;
        EXPECT_GT(entry.file_size(), 0u) << name;
    }
    EXPECT_EQ(added.size(), 1u) << "one backup made at the close, after the visit was saved";
}

TEST_F(ClinicPersistenceTest, APageThatNeverAnswersTheCloseCannotKeepTheProgramOpen) {
    struct Case {
        const char* mode;
        const char* what;
    };
    for (const Case& c : {Case{"silent", "one close: the program ends when the wait is over"},
                          Case{"silent-twice", "a second close: the program ends at once"}}) {
        SCOPED_TRACE(c.what);
        testing::PageProcess child({self_path(), kCloseChildFlag, c.mode}, env_);
        json ended = expect_message(child, "ended");
        ASSERT_TRUE(ended.is_object()) << ended.dump();
        EXPECT_EQ(ended["code"], 0);
        EXPECT_EQ(child.wait(60s), 0);
        if (std::string(c.mode) == "silent") {
            EXPECT_GE(ended["afterMs"].get<long>(), 1500) << "the close was held back for the page until the wait was over";
        }
    }
}

TEST_F(ClinicPersistenceTest, ASaleKilledRightAfterPaymentKeepsItsBillMovementsAndBalanceTogether) {
    json paid;
    {
        testing::PageProcess child({self_path(), kSaleChildFlag, "sell"}, env_);
        ASSERT_GT(child.pid(), 0);
        paid = expect_message(child, "paid");
        ASSERT_TRUE(paid.contains("bill")) << paid.dump();
        // Right after the payment completed: the program and its web processes, at once.
        ASSERT_TRUE(child.kill_all()) << "some process of the program survived SIGKILL";
        EXPECT_EQ(child.wait(kKilledReaped), 128 + SIGKILL);
    }
    testing::PageProcess again({self_path(), kSaleChildFlag, "check"}, env_);
    json stored = expect_message(again, "stored");
    ASSERT_TRUE(stored.is_object()) << stored.dump();
    // 2 x 30 + 10 + 200 baht: 100 paid, 170 left on the owner's account.
    const int total = 27000;
    EXPECT_EQ(paid["total"], total) << paid.dump();
    EXPECT_EQ(stored["bills"], json::parse(R"([{"no": 1, "total": 27000, "paid": 10000, "due": 17000, "status": "due"}])")) << stored.dump();
    EXPECT_EQ(stored["payments"], json::array({10000})) << stored.dump();
    EXPECT_EQ(stored["movements"], json::parse(R"([["seed-M001", -2], ["seed-M003", -1]])")) << stored.dump();
    EXPECT_EQ(stored["credit"], 17000) << stored.dump();
    EXPECT_EQ(stored["stock"], json::parse(R"({"seed-M001": 198, "seed-M003": 299})")) << stored.dump();
    EXPECT_EQ(again.wait(60s), 0);
}

}  // namespace
}  // namespace qel

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], qel::kChildFlag) == 0) return qel::run_child(std::atoi(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], qel::kRestoreChildFlag) == 0) return qel::run_restore_child(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], qel::kCloseChildFlag) == 0) return qel::run_close_child(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], qel::kSaleChildFlag) == 0) return qel::run_sale_child(argv[2]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

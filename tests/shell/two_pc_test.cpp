// Two PCs of one clinic: two instances of the real program on loopback, each
// with data folders of its own (a child process each, on private XDG
// folders). The first is the main PC: its page answers the LAN requests of
// kind "pc" and starts the LAN server. The second is set, through its own
// settings screen, to work on the main PC's records. What the second saves
// is on the main PC under the user signed in on the second; the second's
// screens hear of the main PC's changes; two edits of one pet from the two
// PCs keep both or refuse the stale one; restore, export
// and a store call with the phone token are refused over the LAN; the main
// PC killed between its commit of the second's change set and its reply,
// then started again: the second's user is still signed in, the change set
// sent again under its id is answered as the first time and stored once; the
// main PC killed for good, the second says so and saves nothing locally.

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <sodium.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>

#include "clinic_page_scripts.h"
#include "main/startup.h"
#include "page_process.h"
#include "shell/run_shell.h"
#include "web_view_driver.h"

namespace qel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* kMainFlag = "--main-pc";
constexpr const char* kSecondFlag = "--second-pc";
constexpr const char* kPcToken = "pc-token-0123456789abcdef";
constexpr const char* kPhoneToken = "phone-token-0123456789ab";
constexpr const char* kVetPin = "135790";
constexpr const char* kSecondOwner = "เจ้าของจากคอมสอง";
constexpr const char* kMainAgainFlag = "--main-pc-again";
// The phone of the owner whose save's answer the main PC never sends.
constexpr const char* kHeldPhone = "0877777777";

// ---------------------------------------------------------------------------
// Page scripts.

// The main PC's LAN server started on `port` (0: a free one) with the
// test's tokens; the application's own listener answers the other PC's
// store requests.
std::string start_answering(int port = 0) {
    return "const pcToken = " + json(kPcToken).dump() + ", phoneToken = " + json(kPhoneToken).dump() +
           ", port = " + std::to_string(port) + ";\n" + R"JS(
    const api = window.__QELVANE__;
    return {port: await api.core.invoke('lan_start', {port, token: pcToken, phoneToken})};
)JS";
}

// On the main PC: the store's answer to the second PC's change set of the
// owner with kHeldPhone is kept back (the change set is committed, no reply
// ever leaves), as when the program dies between the two; then an owner
// "พร้อม" tells the second PC to send it.
std::string hold_reply() {
    return "const phone = " + json(kHeldPhone).dump() + ";\n" + R"JS(
    const real = globalThis.QelStore;
    globalThis.QelStore = Object.freeze({...real, async handle(request, principal) {
        const answer = await real.handle(request, principal);
        if (request?.method !== 'commit' || !JSON.stringify(request.args).includes(phone)) return answer;
        window.qelHeld = {answer, id: request.args[1]?.id ?? null};
        return new Promise(() => {});
    }});
    const r = await QelApp.commit([{op: 'put', kind: 'owners', record: {name: 'พร้อม', phones: [], address: '', lineId: '',
        creditSatang: 0, note: ''}}]);
    return r.ok ? {ready: true} : r;
)JS";
}
constexpr const char* kHeld = "return window.qelHeld ?? null;";

// On the main PC started again: the owners with kHeldPhone, once there are any.
std::string held_owners() {
    return "const phone = " + json(kHeldPhone).dump() + ";\n" + R"JS(
    const owners = await QelStore.as({device: 'test'}).query('owners', 'phones', {eq: phone});
    return owners.length ? owners : null;
)JS";
}

// The main PC's owner adds the veterinarian who will work on the second PC.
std::string add_vet() {
    return "const pin = " + json(kVetPin).dump() + ";\n" + R"JS(
    const {saved} = await QelApp.store().commit([{op: 'put', kind: 'users',
        record: {id: 'vet-2', name: 'หมอสอง', role: 'vet', active: true, pin}}]);
    return saved[0].id;
)JS";
}

// On the main PC, from its own database: the owner the second PC saved, with
// the pet and visit.
// A probe: null until they are there.
std::string saved_by_second() {
    return "const name = " + json(kSecondOwner).dump() + ";\n" + R"JS(
    const S = QelApp.store();
    const owner = (await S.query('owners', null, null, {limit: 1000})).find((o) => o.name === name);
    if (!owner) return null;
    const pet = (await S.query('pets', null, null, {limit: 1000})).find((p) => p.ownerId === owner.id);
    const visit = pet && (await S.query('visits', 'petId', {eq: pet.id}, {limit: 10}))[0];
    if (!visit) return null;
    return {owner, pet, visit};
)JS";
}

// The main PC's owner changes the pet's colour (the field only).
std::string change_colour(const std::string& pet_id) {
    return "const id = " + json(pet_id).dump() + ";\n" + R"JS(
    const r = await QelApp.commit([{op: 'patch', kind: 'pets', id, set: {colour: 'ดำ'}, was: {colour: ''}}]);
    return r.ok ? r.saved[0] : r;
)JS";
}

// A probe: the pet once it has allergies.
std::string pet_with_allergies(const std::string& pet_id) {
    return "const id = " + json(pet_id).dump() + ";\n" + R"JS(
    const pet = await QelApp.store().get('pets', id);
    return pet.allergies ? pet : null;
)JS";
}

// The second PC is set, through its settings screen, to work on the main
// PC's records; the page starts again on them (the form is sent after this
// script returned, as the page goes away with it).
std::string connect_to_main(int port) {
    return "const port = " + std::to_string(port) + ", token = " + json(kPcToken).dump() + ";\n" + R"JS(
    location.hash = '#/settings';
    const limit = Date.now() + 60000;
    while (!document.getElementById('mainPcAddress') && Date.now() < limit) await new Promise((r) => setTimeout(r, 20));
    const form = document.getElementById('mainPcAddress')?.form;
    if (!form) return {error: 'no setting on the settings screen'};
    form.elements.mainPcAddress.value = '127.0.0.1';
    form.elements.mainPcPort.value = String(port);
    form.elements.mainPcToken.value = token;
    window.qelPageBeforeStart = true;
    setTimeout(() => form.requestSubmit(), 0);
    return {sent: true};
)JS";
}

// Runs `probe` (a short script giving null while what it waits for is not
// there yet) every 50 ms until it gives something, for up to a minute (or
// `limit`). The waiting is done here, not in the page: WebKit releases its
// script context in this process after a while without scripts, through
// code that the sanitizer misreads, which would end the test process.
json poll(WebKitWebView* view, const std::string& probe, std::chrono::seconds limit = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        json found = testing::run_in_page(view, probe);
        if (!found.is_null() && !(found.is_object() && found.contains("scriptError"))) return found;
        if (std::chrono::steady_clock::now() > deadline) return {{"error", "timed out"}, {"last", found}};
        testing::pump_until([] { return false; }, 50ms);
    }
}

// Polls `probe` once the page has started again (or says why it did not).
json poll_after_start_again(WebKitWebView* view, const std::string& probe) {
    json started = poll(view, R"JS(
        if (!window.qelPageBeforeStart && window.QelApp) return 'new';
        const refused = document.querySelector('#mainPcCard .alert-banner');
        return refused ? {error: refused.textContent} : null;
    )JS");
    return started == "new" ? poll(view, probe) : started;
}

// Waits to be killed, keeping WebKit's script context in use (see poll).
[[noreturn]] void idle_until_killed(WebKitWebView* view) {
    for (;;) {
        testing::run_in_page(view, "return 1;");
        testing::pump_until([] { return false; }, 200ms);
    }
}

// The main PC is gone and the page starts again: the failure says so and
// offers to work on this PC's own records, which the page then does.
constexpr const char* kStartWithoutMain = R"JS(
    window.qelPageBeforeStart = true;
    setTimeout(() => location.reload(), 0);
    return {reloading: true};
)JS";
// Probes: the failure banner, and the local user picker.
constexpr const char* kFailedStart = R"JS(
    const banner = document.querySelector('#root .usr-card .alert-banner');
    return banner ? {screen: 'failed', failure: banner.textContent} : null;
)JS";
constexpr const char* kLocalStart = R"JS(
    return document.querySelector('#root .usr-btn') ? {screen: 'picker', mainPc: QelStore.mainPc ?? null} : null;
)JS";
constexpr const char* kWorkLocally = R"JS(
    const failure = document.querySelector('#root .alert-banner')?.textContent ?? '';
    const buttons = [!!document.getElementById('mainPcRetry'), !!document.getElementById('mainPcStop')];
    window.qelPageBeforeStart = true;
    setTimeout(() => document.getElementById('mainPcStop')?.click(), 0);
    return {failure, buttons};
)JS";

// A probe: what the second PC shows once it started again and shows its users.
constexpr const char* kRemoteStart = R"JS(
    if (!document.querySelector('#root .usr-btn, #root .alert-banner')) return null;
    return {mainPc: QelStore.mainPc ?? null, clinic: QelApp.clinic()?.name ?? null,
            users: [...document.querySelectorAll('#root .usr-btn')].map((b) => b.textContent.trim())};
)JS";

// Owners, pets and visits in every database this PC's page keeps itself.
constexpr const char* kLocalRecords = R"JS(
    const counts = {owners: 0, pets: 0, visits: 0};
    for (const {name} of await indexedDB.databases()) {
        const db = await new Promise((resolve, reject) => {
            const r = indexedDB.open(name);
            r.onsuccess = () => resolve(r.result);
            r.onerror = () => reject(r.error);
        });
        for (const kind of Object.keys(counts)) {
            if (!db.objectStoreNames.contains(kind)) continue;
            counts[kind] += await new Promise((resolve) => {
                const r = db.transaction(kind).objectStore(kind).count();
                r.onsuccess = () => resolve(r.result);
            });
        }
        db.close();
    }
    return counts;
)JS";

// On the second PC, signed in as the main PC's veterinarian: an owner with a
// pet (one change set) and a visit, saved the way the forms save.
std::string save_owner_pet_visit() {
    return "const name = " + json(kSecondOwner).dump() + ";\n" + R"JS(
    const owner = {id: crypto.randomUUID(), name, phones: ['0898765432'], address: '', lineId: '', creditSatang: 0, note: ''};
    const pet = {ownerId: owner.id, name: 'มะลิ', species: 'cat', breed: '', sex: 'female', birthDate: '', ageMode: 'birth',
                 colour: '', microchip: '', hn: '', weightKg: null, allergies: '', chronic: '', caution: '', temper: '',
                 photos: [], deceased: false};
    const first = await QelApp.commit([{op: 'put', kind: 'owners', record: owner}, {op: 'put', kind: 'pets', record: pet}]);
    if (!first.ok) return {error: first};
    const savedPet = first.saved[1];
    const visit = {petId: savedPet.id, ownerId: owner.id, date: '2026-12-17', at: Date.now(), weightKg: 4.2, tempC: 38.9,
                   symptoms: 'ไม่กินอาหาร', diagnosis: '', treatment: '', vetId: QelApp.user().id, vetName: QelApp.user().name,
                   meds: [], labs: []};
    const second = await QelApp.commit([{op: 'put', kind: 'visits', record: visit}]);
    if (!second.ok) return {error: second};
    return {owner: first.saved[0], pet: savedPet, visit: second.saved[0]};
)JS";
}

// On the second PC, before it saves: what its store tells its screens is kept.
constexpr const char* kKeepTold = R"JS(
    window.qelTold = [];
    await QelApp.store().onChange((touched) => window.qelTold.push(...touched));
    return true;
)JS";

// A probe on the second PC: what it was told of the pet by its id once it
// heard of one (its own save told it before the main PC gave the id).
std::string told_of(const json& pet) {
    return "const id = " + pet["id"].dump() + ";\n" + R"JS(
    const told = window.qelTold.filter((c) => c.kind === 'pets' && c.id === id);
    return told.length ? told : null;
)JS";
}

// A probe on the second PC: the pet once the main PC's colour is on it.
std::string coloured(const json& pet) {
    return "const pet = await QelApp.store().get('pets', " + pet["id"].dump() + ");\nreturn pet.colour === 'ดำ' ? pet : null;";
}

// On the second PC: adds an allergy (the field only: both kept), then sends a
// change based on the revision read before both edits (refused).
std::string edit_pet(const json& pet) {
    return "const read = " + pet.dump() + ";\n" + R"JS(
    const field = await QelApp.commit([{op: 'patch', kind: 'pets', id: read.id, set: {allergies: 'เพนิซิลลิน'}, was: {allergies: ''}}]);
    const stale = await QelApp.commit([{op: 'patch', kind: 'pets', id: read.id, set: {name: 'มะลิซ้อน'}, base: read.rev}]);
    return {field: field.ok ? field.saved[0] : field, stale, now: await QelApp.store().get('pets', read.id)};
)JS";
}

// Requests sent straight to the main PC's LAN server.
std::string lan_refusals(int port) {
    return "const base = 'http://127.0.0.1:" + std::to_string(port) + "/rpc?t=', pc = " + json(kPcToken).dump() +
           ", phone = " + json(kPhoneToken).dump() + ";\n" + R"JS(
    const send = async (token, body) => {
        const r = await fetch(base + encodeURIComponent(token), {method: 'POST', body: JSON.stringify(body),
                                                                  headers: {'content-type': 'text/plain;charset=UTF-8'}});
        return {status: r.status, answer: await r.json()};
    };
    return {
        restore: await send(pc, {op: 'store', method: 'replaceAll', args: [{owners: []}]}),
        exportSnapshot: await send(pc, {op: 'store', method: 'exportSnapshot', args: []}),
        backup: await send(pc, {op: 'store', method: 'readPage', args: ['users']}),
        phone: await send(phone, {op: 'store', method: 'listUsers', args: []}),
        claimedUser: await send(pc, {op: 'store', method: 'commit', principal: {userId: 'vet-2'}, userId: 'vet-2',
                                     args: [[{op: 'put', kind: 'owners', record: {name: 'x', phones: []}}]]}),
    };
)JS";
}

// On the second PC, once the main PC holds back its replies: an owner saved
// as a form saves, pressing Save again (the same change set under the same
// id) while the main PC cannot be reached. What it got, when it ends, is
// window.qelHeldSave.
std::string save_while_main_dies() {
    return "const phone = " + json(kHeldPhone).dump() + ";\n" + R"JS(
    const ready = await QelApp.store().query('owners', 'name', {eq: 'พร้อม'});
    if (!ready.length) return null;
    const id = QelApp.newChangeSetId();
    const changes = [{op: 'put', kind: 'owners', record: {name: 'ส่งซ้ำ', phones: [phone], address: '', lineId: '',
        creditSatang: 0, note: ''}}];
    (async () => {
        let result = null, presses = 0;
        const tries = window.qelTries = [];
        const started = Date.now();
        while (presses < 10) {
            presses += 1;
            result = await QelApp.commit(changes, {id});
            tries.push([result.code ?? 'ok', Date.now() - started]);
            if (result.ok || !['OFFLINE', 'NO_ANSWER'].includes(result.code)) break;
        }
        const owners = await QelApp.store().query('owners', 'phones', {eq: phone});
        window.qelHeldSave = {result, presses, id, user: QelApp.user()?.id ?? null, owners: owners.length, tries};
    })();
    return {sending: id};
)JS";
}
constexpr const char* kHeldSave = "return window.qelHeldSave ?? null;";

// A probe: true once the main PC's server no longer answers.
std::string main_is_gone(int port) {
    return "const ping = 'http://127.0.0.1:" + std::to_string(port) + "/ping?t=' + encodeURIComponent(" +
           json(kPcToken).dump() + ");\n" + R"JS(
    try { await fetch(ping, {cache: 'no-store'}); return null; } catch { return true; }
)JS";
}

// With the main PC gone: a save, and the owners screen opened.
constexpr const char* kSaveWithoutMain = R"JS(
    const save = await QelApp.commit([{op: 'put', kind: 'owners', record: {name: 'หลังคอมหลักปิด', phones: ['0811111111'],
        address: '', lineId: '', creditSatang: 0, note: ''}}]);
    QelApp.go('owners');
    return save;
)JS";
constexpr const char* kScreenBanner = "return document.querySelector('#content .alert-banner')?.textContent ?? null;";

// ---------------------------------------------------------------------------
// The children.

std::optional<WebKitWebView*> open_page() {
    if (sodium_init() < 0) return std::nullopt;
    auto opened = testing::open_shell(assemble_shell(), build_app_context(embedded_asset_table()));
    if (!opened) {
        testing::report({{"error", opened.error()}});
        return std::nullopt;
    }
    return opened->view;
}

// Runs a script and reports its result under `key`; false when it failed.
bool step(WebKitWebView* view, const std::string& key, const std::string& script) {
    json result = testing::run_in_page(view, script);
    testing::report({{key, result}});
    return !(result.is_object() && (result.contains("scriptError") || result.contains("error")));
}

int run_main_pc() {
    auto view = open_page();
    if (!view) return 1;
    if (!step(*view, "mounted", testing::kMountedScreen) ||
        !step(*view, "firstStart", testing::first_start("คลินิกหลัก", "หมอเจ้าของ", "482615")) ||
        !step(*view, "vet", add_vet()) || !step(*view, "lan", start_answering()))
        return 1;
    json made = poll(*view, saved_by_second());
    testing::report({{"fromSecond", made}});
    if (!made.contains("pet")) return 1;
    const std::string pet_id = made["pet"]["id"];
    if (!step(*view, "colour", change_colour(pet_id))) return 1;
    testing::report({{"bothKept", poll(*view, pet_with_allergies(pet_id))}});
    if (!step(*view, "holding", hold_reply())) return 1;
    testing::report({{"held", poll(*view, kHeld, 180s)}});
    idle_until_killed(*view);
}

// The main PC started again on its records and its port after it was killed.
int run_main_pc_again(int port) {
    auto view = open_page();
    if (!view) return 1;
    if (!step(*view, "mounted", testing::kMountedScreen) || !step(*view, "lan", start_answering(port))) return 1;
    testing::report({{"heldOwners", poll(*view, held_owners(), 180s)}});
    idle_until_killed(*view);
}

int run_second_pc(int port) {
    auto view = open_page();
    if (!view) return 1;
    if (!step(*view, "mounted", testing::kMountedScreen) ||
        !step(*view, "firstStart", testing::first_start("คอมเครื่องสอง", "เจ้าของเครื่องสอง", "246810")) ||
        !step(*view, "connect", connect_to_main(port)))
        return 1;
    testing::report({{"remote", poll_after_start_again(*view, kRemoteStart)}});
    if (!step(*view, "signIn", testing::sign_in("หมอสอง", kVetPin)) || !step(*view, "keepTold", kKeepTold)) return 1;
    json saved = testing::run_in_page(*view, save_owner_pet_visit());
    testing::report({{"saved", saved}});
    if (!saved.contains("pet")) return 1;
    if (!step(*view, "localAfterSaving", kLocalRecords)) return 1;
    testing::report({{"toldColour", poll(*view, told_of(saved["pet"]))}});
    poll(*view, coloured(saved["pet"]));
    if (!step(*view, "edits", edit_pet(saved["pet"])) || !step(*view, "refusals", lan_refusals(port))) return 1;
    testing::report({{"sending", poll(*view, save_while_main_dies())}});
    testing::report({{"heldSave", poll(*view, kHeldSave, 100s)}});
    testing::report({{"readyForKill", true}});
    poll(*view, main_is_gone(port));
    json gone = {{"save", testing::run_in_page(*view, kSaveWithoutMain)}, {"screen", poll(*view, kScreenBanner)}};
    testing::report({{"mainGone", gone}});
    if (!step(*view, "localAtEnd", kLocalRecords) || !step(*view, "reload", kStartWithoutMain)) return 1;
    json failed = poll_after_start_again(*view, kFailedStart);
    failed["then"] = testing::run_in_page(*view, kWorkLocally);
    testing::report({{"startWithoutMain", failed}});
    testing::report({{"local", poll_after_start_again(*view, kLocalStart)}});
    return 0;
}

// ---------------------------------------------------------------------------
// The parent.

std::string self_path() { return std::filesystem::read_symlink("/proc/self/exe"); }

// Reads messages until one carrying `key`; fails the test on an error.
json expect_message(testing::PageProcess& child, const std::string& key, std::chrono::seconds limit = 120s) {
    while (auto message = child.next(limit)) {
        if (message->contains("error")) {
            ADD_FAILURE() << "the child reported " << message->dump();
            return nullptr;
        }
        if (message->contains(key)) {
            const json& value = (*message)[key];
            if (value.is_object() && (value.contains("scriptError") || value.contains("error")))
                ADD_FAILURE() << key << ": " << value.dump();
            return value;
        }
    }
    ADD_FAILURE() << "no " << key << " from the child";
    return nullptr;
}

class TwoPcTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::filesystem::temp_directory_path() / ("qel-two-pc-" + std::to_string(getpid()));
        std::filesystem::remove_all(root_);
    }
    void TearDown() override { std::filesystem::remove_all(root_); }
    std::vector<std::string> env_of(const std::string& pc) { return testing::xdg_environment(root_ / pc); }
    std::filesystem::path root_;
};

TEST_F(TwoPcTest, TheSecondPcWorksOnTheMainPcsRecordsAndSavesNothingOfItsOwn) {
    testing::PageProcess main_pc({self_path(), kMainFlag}, env_of("main"));
    ASSERT_GT(main_pc.pid(), 0);
    ASSERT_EQ(expect_message(main_pc, "mounted")["screen"], "firstStart");
    ASSERT_EQ(expect_message(main_pc, "firstStart")["frame"], true);
    ASSERT_EQ(expect_message(main_pc, "vet"), "vet-2");
    const json lan = expect_message(main_pc, "lan");
    ASSERT_TRUE(lan.contains("port") && lan["port"].get<int>() > 0) << lan.dump();
    const int port = lan["port"];

    testing::PageProcess second({self_path(), kSecondFlag, std::to_string(port)}, env_of("second"));
    ASSERT_GT(second.pid(), 0);
    ASSERT_EQ(expect_message(second, "mounted")["screen"], "firstStart");
    ASSERT_EQ(expect_message(second, "firstStart")["frame"], true);
    ASSERT_EQ(expect_message(second, "connect")["sent"], true);

    // Started again on the main PC's records: its clinic and its users.
    const json remote = expect_message(second, "remote");
    ASSERT_TRUE(remote["mainPc"].is_object()) << remote.dump();
    EXPECT_EQ(remote["mainPc"]["port"], port);
    EXPECT_EQ(remote["clinic"], "คลินิกหลัก");
    EXPECT_EQ(remote["users"].size(), 2u) << remote.dump();
    const json signed_in = expect_message(second, "signIn");
    ASSERT_EQ(signed_in["frame"], true) << signed_in.dump();
    ASSERT_EQ(signed_in["user"]["id"], "vet-2");
    ASSERT_EQ(expect_message(second, "keepTold"), true);

    // Saved on the second, stored on the main PC, written by the second's user.
    const json saved = expect_message(second, "saved");
    ASSERT_TRUE(saved.contains("visit")) << saved.dump();
    const json there = expect_message(main_pc, "fromSecond");
    ASSERT_TRUE(there.contains("visit")) << there.dump();
    EXPECT_EQ(there["owner"]["id"], saved["owner"]["id"]);
    EXPECT_EQ(there["visit"]["id"], saved["visit"]["id"]);
    for (const char* kind : {"owner", "pet", "visit"}) EXPECT_EQ(there[kind]["by"], "vet-2") << kind;
    EXPECT_EQ(there["pet"]["hn"], saved["pet"]["hn"]) << "the H.N. is the main PC's";
    EXPECT_EQ(expect_message(second, "localAfterSaving"), json({{"owners", 0}, {"pets", 0}, {"visits", 0}}));

    // One pet, two PCs: different fields both kept, a stale change refused.
    EXPECT_EQ(expect_message(main_pc, "colour")["colour"], "ดำ");
    // The second PC's screens heard of the main PC's change through the real
    // LAN server.
    const json told = expect_message(second, "toldColour");
    EXPECT_EQ(told, json::array({{{"kind", "pets"}, {"id", saved["pet"]["id"]}, {"op", "put"}}})) << told.dump();
    const json edits = expect_message(second, "edits");
    EXPECT_EQ(edits["field"]["allergies"], "เพนิซิลลิน") << edits.dump();
    EXPECT_EQ(edits["stale"]["code"], "CONFLICT");
    EXPECT_EQ(edits["stale"]["message"], "มีผู้อื่นแก้ไขระเบียนนี้ระหว่างนี้ กรุณาเปิดใหม่อีกครั้ง");
    EXPECT_EQ(edits["now"]["name"], "มะลิ");
    const json both = expect_message(main_pc, "bothKept");
    EXPECT_EQ(both["colour"], "ดำ");
    EXPECT_EQ(both["allergies"], "เพนิซิลลิน");

    // Over the LAN: no restore, no export, no store for the phone token, no acting as a named user.
    const json refusals = expect_message(second, "refusals");
    for (const char* what : {"restore", "exportSnapshot", "backup", "phone", "claimedUser"}) {
        EXPECT_EQ(refusals[what]["status"], 200) << what;
        EXPECT_EQ(refusals[what]["answer"]["ok"], false) << what << ": " << refusals[what].dump();
        EXPECT_FALSE(refusals[what]["answer"].contains("value")) << what;
    }

    // The main PC killed after it committed the second's change set and before it replied.
    ASSERT_EQ(expect_message(main_pc, "holding")["ready"], true);
    const json sending = expect_message(second, "sending");
    const json held = expect_message(main_pc, "held");
    ASSERT_EQ(held["answer"]["ok"], true) << held.dump();
    EXPECT_EQ(held["id"], sending["sending"]);
    ASSERT_TRUE(main_pc.kill_all());
    testing::PageProcess main_again({self_path(), kMainAgainFlag, std::to_string(port)}, env_of("main"));
    ASSERT_GT(main_again.pid(), 0);
    expect_message(main_again, "mounted");
    ASSERT_EQ(expect_message(main_again, "lan")["port"], port);
    // Started again: the second's user still signed in, its change set answered as the first time, stored once.
    const json held_save = expect_message(second, "heldSave", 300s);
    std::cout << "the second PC's save: " << held_save.dump() << "\n";
    ASSERT_EQ(held_save["result"]["ok"], true) << held_save.dump();
    EXPECT_EQ(held_save["user"], "vet-2");
    EXPECT_EQ(held_save["result"]["saved"], held["answer"]["value"]["saved"]) << "the first answer";
    EXPECT_EQ(held_save["owners"], 1) << "stored once";
    const json owners = expect_message(main_again, "heldOwners");
    ASSERT_EQ(owners.size(), 1u) << owners.dump();
    EXPECT_EQ(owners[0]["by"], "vet-2");

    // The main PC killed for good: the second says so and keeps nothing itself.
    ASSERT_EQ(expect_message(second, "readyForKill"), true);
    ASSERT_TRUE(main_again.kill_all());
    const json gone = expect_message(second, "mainGone");
    EXPECT_EQ(gone["save"]["ok"], false) << gone.dump();
    EXPECT_EQ(gone["save"]["code"], "OFFLINE") << gone.dump();
    const std::string text = gone["save"].value("message", "");
    EXPECT_NE(text.find("ติดต่อคอมหลัก (127.0.0.1:" + std::to_string(port) + ") ไม่ได้"), std::string::npos) << text;
    EXPECT_NE(gone.value("screen", "").find("ติดต่อคอมหลัก"), std::string::npos) << gone.dump();
    EXPECT_EQ(expect_message(second, "localAtEnd"), json({{"owners", 0}, {"pets", 0}, {"visits", 0}}));

    // Started again without the main PC: it says so, and offers this PC's own records.
    const json failed = expect_message(second, "startWithoutMain");
    EXPECT_EQ(failed["screen"], "failed") << failed.dump();
    EXPECT_NE(failed.value("failure", "").find("ติดต่อคอมหลัก"), std::string::npos) << failed.dump();
    EXPECT_EQ(failed["then"]["buttons"], json({true, true})) << failed.dump();
    EXPECT_EQ(expect_message(second, "local")["screen"], "picker") << "this PC's own owner signs in again";
    EXPECT_EQ(second.wait(60s), 0);
}

}  // namespace
}  // namespace qel

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], qel::kMainFlag) == 0) return qel::run_main_pc();
    if (argc == 3 && std::strcmp(argv[1], qel::kSecondFlag) == 0) return qel::run_second_pc(std::atoi(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], qel::kMainAgainFlag) == 0) return qel::run_main_pc_again(std::atoi(argv[2]));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

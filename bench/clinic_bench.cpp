// The clinic application at a large clinic's scale, measured in the real web
// view: 50,000 owners, 60,000 pets, 200,000 visits and 100,000 vaccine rows.
//  - first screen ready after start: process start to the application's first
//    screen rendered (the user picker of a clinic with users), against the
//    engine's bare load of a minimal page (a plain WebKitGTK web view, no
//    shell, drawing on the path the program chose for this display), both
//    timed the same way in the same run;
//  - changes of screen as the user sees them: each screen of the navigation
//    and the pet's screen, from the click to the window's first paint after
//    the page drew it (the GTK frame clock), the web process's CPU time per
//    change, and its memory after visiting every screen; with the rendering
//    the program chose for this display, then with the engine's composited
//    path (QELVANE_RENDERING=gpu) for comparison. QEL_BENCH_PAINT_CHECK=1
//    reads every paint's pixels back to validate the method;
//  - global search: the store's search, and the top bar's search from typing
//    to the result list rendered, p50 and p95;
//  - saving a visit: one change set until its transaction completed, alone
//    and under a change set id (the store keeps the id with its answer);
//  - a pet record with 50 visits: the pet's screen from the address change to
//    the record rendered, and the store lookups behind it;
//  - the backup of the whole clinic (the backups screen's own, written and
//    read back): its time, the web process's resident memory growth, and how
//    long a task of the page waits meanwhile (what a click waits); then the
//    restore of that file into a staging copy (dropped afterwards);
//  - in-patient care with 40 admitted patients of 8 treatment orders each:
//    the ward's reads and the in-patient list with its task list drawn; the
//    client reminders over the whole clinic (and 40 appointments tomorrow):
//    the list behind the navigation's count and the screen drawn; each
//    against the same records read with one store request per kind;
//  - search, save, pet record and the care figures again with a backup
//    running beside them;
//  - phones on the clinic LAN: m.view and m.pet sent to the program's own
//    LAN server on loopback and answered by the page, from the request's
//    first byte to the reply's last at the phone's end, against "/ping" on
//    the same server (the server's own round trip, no page involved).
// The clinic is generated once through the page's own store into a data
// folder below /tmp that later runs reuse (generation is not measured).
//
//  - the day's sales report over 2,000 bills (a generated day of sales).
// Run: xvfb-run -a build/bench/bench_clinic [starts]

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "main/startup.h"
#include "page_process.h"
#include "paint_probe.h"
#include "platform/user_folders.h"
#include "shell/rendering_policy.h"
#include "shell/run_shell.h"
#include "web_view_driver.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// The cached clinic is made again when the generator changes.
constexpr const char* kClinicVersion = "clinic-v1";
constexpr const char* kPin = "482615";

// The groups of figures a run takes: all of them, or those that
// QEL_BENCH_ONLY lists (comma-separated: start, paint, core, sales, care,
// phones, backup, beside), so that one screen's figures can be taken again
// alone.
constexpr const char* kAllGroups = "start,paint,core,sales,care,phones,backup,beside";

bool wants(const std::string& groups, const std::string& group) {
    return ("," + groups + ",").find("," + group + ",") != std::string::npos;
}

double wall_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// ---------------------------------------------------------------------------
// In the page.

// The names in the clinic's backups folder: the automatic backups are made
// by the page as the program runs, and one may fall into a group of
// measurements (a new name, whether the file is still being written or done).
std::vector<std::string> backup_files() {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(qel::platform::documents_folder() / "Quelvane" / "backups", error))
        names.push_back(entry.path().filename().string());
    return names;
}

// Marks the moment the first screen is in the page (the user picker, or the
// frame): added before the page's own scripts run.
constexpr const char* kReadyWatch = R"JS(
(() => {
  const seen = () => document.querySelector('#root .usr-btn, #root .app, #root #clinicName');
  const watch = new MutationObserver(() => {
    if (!window.__benchReadyAt && seen()) { window.__benchReadyAt = Date.now(); watch.disconnect(); }
  });
  watch.observe(document, {childList: true, subtree: true});
})();
)JS";

constexpr const char* kAwaitReady = R"JS(
  const until = Date.now() + 120000;
  while (!window.__benchReadyAt && Date.now() < until) await new Promise((r) => setTimeout(r, 10));
  const banner = document.querySelector('#root .alert-banner');
  return {readyAt: window.__benchReadyAt ?? null, navigationAt: performance.timeOrigin, failure: banner ? banner.textContent : ''};
)JS";

constexpr const char* kFirstStart = R"JS(
  const form = document.getElementById('clinicName').form;
  const values = {clinicName: 'คลินิกใหญ่', ownerName: 'หมอเจ้าของ', pin: PIN, pinAgain: PIN};
  for (const [name, value] of Object.entries(values)) form.elements[name].value = value;
  form.requestSubmit();
  const until = Date.now() + 60000;
  while (!document.querySelector('#root .app') && Date.now() < until) await new Promise((r) => setTimeout(r, 20));
  return !!document.querySelector('#root .app');
)JS";

constexpr const char* kSignIn = R"JS(
  document.querySelector('#root .usr-btn').click();
  await new Promise((r) => setTimeout(r, 0));
  const input = document.getElementById('pinEntry');
  input.value = PIN;
  input.form.requestSubmit();
  const until = Date.now() + 60000;
  while (!document.querySelector('#root .app') && Date.now() < until) await new Promise((r) => setTimeout(r, 20));
  return !!document.querySelector('#root .app');
)JS";

// Waits for a DOM condition after an action, timing both together.
constexpr const char* kTimedHelpers = R"JS(
  const afterChange = (action, done) => new Promise((resolve) => {
    const t0 = performance.now();
    const finish = () => { watch.disconnect(); resolve(performance.now() - t0); };
    const watch = new MutationObserver(() => { if (done()) finish(); });
    watch.observe(document.getElementById('root'), {childList: true, subtree: true, characterData: true, attributes: true});
    action();
    if (done()) finish();
  });
  const tick = () => new Promise((r) => setTimeout(r, 0));
)JS";

constexpr const char* kSearchStore = R"JS(
  await QelApp.store().search('warm-up');
  const queries = QelBenchClinic.searchQueries(400);
  const times = [];
  let hits = 0;
  for (const q of queries) {
    const t0 = performance.now();
    const found = await QelApp.store().search(q, {limit: 6});
    times.push(performance.now() - t0);
    hits += found.owners.length + found.pets.length > 0 ? 1 : 0;
  }
  return {times, hits, queries: queries.length};
)JS";

constexpr const char* kSearchUi = R"JS(
  const input = document.getElementById('globalSearch');
  if (!input) return {times: [], missing: true};
  const type = (text) => { input.value = text; input.dispatchEvent(new Event('input', {bubbles: true})); };
  const queries = QelBenchClinic.searchQueries(200);
  const times = [];
  for (const q of queries) {
    type('');
    await tick();
    const listed = () => { const drop = document.getElementById('gs-drop'); return drop && drop.querySelector('.gs-item, .gs-empty'); };
    times.push(await afterChange(() => type(q), listed));
  }
  type('');
  return {times};
)JS";

constexpr const char* kSaveVisits = R"JS(
  const user = QelApp.user();
  const times = [];
  const timesWithId = [];
  for (let i = 0; i < 100; i++) {
    const petId = QelBenchClinic.petId(1000 + i * 37);
    const pet = await QelApp.store().get('pets', petId);
    const visit = {petId, ownerId: pet.ownerId, date: new Date().toISOString().slice(0, 10), at: Date.now(),
                   weightKg: 10.2, tempC: 38.4, symptoms: 'ไอ', diagnosis: 'หวัด', treatment: 'ให้ยา',
                   vetId: user.id, vetName: user.name,
                   meds: [{name: 'Amoxicillin', dose: '10 mg/kg', qty: 14, unit: 'เม็ด', note: ''}], labs: []};
    // Every other visit under a change set id, as the forms and the other
    // PCs save: the store keeps the id with its answer in the same transaction.
    const withId = i % 2 === 1;
    const t0 = performance.now();
    await QelApp.store().commit([{op: 'put', kind: 'visits', record: visit}], withId ? {id: QelApp.newChangeSetId()} : {});
    (withId ? timesWithId : times).push(performance.now() - t0);
  }
  return {times, timesWithId};
)JS";

// A bill of 30 lines completed through the sale screen's own service: the
// lots and stock on hand read, the change set built (30 lines, their lots,
// a bill discount shared out, a part payment, the owner's balance) and
// committed. Its 30 goods are received into stock the first time.
constexpr const char* kSaleBills = R"JS(
  const S = QelApp.store();
  const sell = QelApp.service('pos.completeSale');
  const ids = Array.from({length: 30}, (_, i) => `bench-good-${String(i).padStart(2, '0')}`);
  if (!(await S.get('products', ids[0]))) {
    const day = QelApp.today();
    const changes = [];
    for (const id of ids) {
      changes.push({op: 'put', kind: 'products', record: {id, name: `สินค้าทดสอบ ${id}`, category: 'controlled', unit: 'เม็ด',
                    priceSatang: 1250, type: 'good', barcodes: [], reorderLevel: 0, drug: null, register: '', items: [], retired: false}});
      changes.push({op: 'put', kind: 'lots', record: {id: `${id}-a`, productId: id, lotNo: 'A', expiry: '2098-12-31', costSatang: 500}});
      changes.push({op: 'put', kind: 'lots', record: {id: `${id}-b`, productId: id, lotNo: 'B', expiry: '2099-12-31', costSatang: 500}});
      for (const lot of ['a', 'b']) {
        changes.push({op: 'put', kind: 'movements', record: {productId: id, lotId: `${id}-${lot}`, type: 'received', qty: 1000000,
                      reason: '', billId: null, date: day, at: Date.now()}});
      }
    }
    await S.commit(changes);
  }
  const productsById = new Map((await S.getMany('products', ids)).map((p) => [p.id, p]));
  const [owner] = await S.query('owners', null, null, {limit: 1});
  const times = [];
  for (let i = 0; i < 40; i++) {
    const cart = {ownerId: owner.id, vetId: '', discount: {kind: 'percent', percent: 5},
                  lines: ids.map((productId, n) => ({productId, qty: 1 + (n % 3), discount: null, petId: null}))};
    const t0 = performance.now();
    const done = await sell({cart, productsById, payments: [{method: 'cash', satang: 10000}]});
    times.push(performance.now() - t0);
    if (!done.ok) return {times, error: done.message ?? done.error};
  }
  return {times};
)JS";

// The pet record: the lookups it needs, and the screen itself. The history of
// visits counts as shown when the latest visit's text is on the screen.
constexpr const char* kPetRecord = R"JS(
  const ids = QelBenchClinic.fullPetIds();
  const latest = 'อาการครั้งที่ ' + QelBenchClinic.FULL_VISITS;
  const lookups = [];
  let visitsFound = 0;
  for (const id of ids) {
    const t0 = performance.now();
    const pet = await QelApp.store().get('pets', id);
    const [owner, visits, vaccines, appointments] = await Promise.all([
      QelApp.store().get('owners', pet.ownerId),
      QelApp.store().query('visits', 'petId_date', {from: [id, ''], to: [id, '\uffff']}, {limit: 50, reverse: true}),
      QelApp.store().query('vaccines', 'petId', {eq: id}, {limit: 100}),
      QelApp.store().query('appointments', 'petId', {eq: id}, {limit: 100})]);
    lookups.push(performance.now() - t0);
    visitsFound = Math.min(visitsFound || visits.length, visits.length);
  }
  // Leaves the pet screen between openings, so that each opening starts afresh.
  const away = async () => { QelApp.go('owners'); await tick(); await tick(); };
  // One untimed opening shows whether this build lists the visits on the pet's screen.
  await away();
  const firstPet = await QelApp.store().get('pets', ids[0]);
  const content = () => document.getElementById('content')?.textContent ?? '';
  await afterChange(() => QelApp.go('pets', ids[0]), () => content().includes(firstPet.hn));
  await new Promise((r) => setTimeout(r, 200));
  const historyShown = content().includes(latest);
  const screen = [];
  for (const id of ids) {
    await away();
    const pet = await QelApp.store().get('pets', id);
    screen.push(await afterChange(() => QelApp.go('pets', id),
        () => content().includes(pet.hn) && (!historyShown || content().includes(latest))));
  }
  return {lookups, screen, historyShown, visitsFound};
)JS";

// The day's sales report over the 2,000 bills of the sales day: from the
// day typed into the reports screen to its tables drawn with the day's total,
// against the reference of the store reading that day's bills and payments
// alone (what the report cannot do without).
constexpr const char* kSalesReport = R"JS(
  const day = QelBenchClinic.SALES_DAY;
  const bills = await QelApp.store().query('bills', 'date', {eq: day}, {limit: 100000});
  const total = bills.filter((b) => b.status !== 'void').reduce((sum, b) => sum + b.totalSatang, 0);
  const totalText = (Math.floor(total / 100)).toLocaleString('en-US') + '.' + String(total % 100).padStart(2, '0');
  QelApp.go('reports');
  while (!document.getElementById('reportDay')) await tick();
  const typed = (iso) => { const [y, m, d] = iso.split('-'); return `${d}/${m}/${Number(y) + 543}`; };
  const setDay = (iso) => { const el = document.getElementById('reportDay'); el.value = typed(iso);
    el.dispatchEvent(new Event('input', {bubbles: true})); };
  const shown = () => (document.querySelector('#content .prep')?.textContent ?? '').includes(totalText);
  const times = [], reads = [];
  for (let i = 0; i < 5; i++) {
    await afterChange(() => setDay('2000-01-02'), () => !shown());
    times.push(await afterChange(() => setDay(day), shown));
    const t0 = performance.now();
    await Promise.all([QelApp.store().query('bills', 'date', {eq: day}, {limit: 100000}),
                       QelApp.store().query('payments', 'date', {eq: day}, {limit: 100000})]);
    reads.push(performance.now() - t0);
  }
  QelApp.go('dashboard');
  return {times, reads, bills: bills.length};
)JS";

// The backup on demand, while a task is posted every 50 ms and the time it
// waits before it runs is noted (an input event waits in the same queue).
// The reference: the same for 10 s before the backup, with the page idle,
// which shows what the machine's load alone makes a task wait.
constexpr const char* kBackupRun = R"JS(
  let waits = [];
  let ticking = true;
  const channel = new MessageChannel();
  let posted = 0;
  channel.port1.onmessage = () => { waits.push(performance.now() - posted); };
  // A second probe beside it: the window's own messages, which the engine
  // delivers another way than a message port's.
  let selfWaits = [];
  let selfPosted = 0;
  const onSelf = (e) => { if (e.data === '__benchSelfPing') selfWaits.push(performance.now() - selfPosted); };
  window.addEventListener('message', onSelf);
  const ping = () => {
    if (!ticking) return;
    posted = performance.now(); channel.port2.postMessage(0);
    selfPosted = performance.now(); window.postMessage('__benchSelfPing', '*');
    setTimeout(ping, 50);
  };
  ping();
  await new Promise((resolve) => setTimeout(resolve, 10000));
  const idleWaits = waits, idleSelfWaits = selfWaits;
  waits = []; selfWaits = [];
  const t0 = performance.now();
  let made = null, error = '';
  try { made = await QelApp.service('backups.make')(); } catch (e) { error = String(e.message || e); }
  const ms = performance.now() - t0;
  ticking = false;
  let size = 0;
  if (made) { const h = await window.__QELVANE__.fs.open(made.path, {read: true}); size = (await h.stat()).size; await h.close(); }
  window.removeEventListener('message', onSelf);
  return {ms, waits, idleWaits, selfWaits, idleSelfWaits, path: made ? made.path : '', size, error};
)JS";

// ---------------------------------------------------------------------------
// In-patient care and client reminders, on the ward and appointments that
// bench/clinic_care.js puts into the clinic. Each figure is timed the way
// the screen works it out (its own load through the kernel's services, and
// the screen from the address change until drawn), against a reference:
// the same records read with one store request per kind.

// What both care figures use: leaving a screen between openings, and whether
// the backup started beside the second round is still running.
constexpr const char* kCareHelpers = R"JS(
  const store = QelApp.store();
  const content = () => document.getElementById('content');
  const away = async () => { QelApp.go('owners'); await tick(); await tick(); };
  const backupRunning = async () => !!window.__benchBackup &&
      (await Promise.race([window.__benchBackup, new Promise((r) => setTimeout(() => r('running'), 0))])) === 'running';
)JS";

// The ward: the screen's reads, and the in-patient list with its task list
// drawn (cages with their patients, the three figures, the tasks due).
constexpr const char* kWardFigures = R"JS(
  const readWard = QelApp.service('inpatient.ward');
  const referenceReads = () => Promise.all([
    store.query('admissions', 'status', {eq: 'in'}, {limit: 500}),
    store.query('orders', null, null, {limit: 100000}),
    // the doses of this run's stays (those of earlier runs stay in the kept clinic)
    store.query('administrations', 'admissionId', {anyOf: QelBenchCare.admissionIds()}, {limit: 100000})]);
  await readWard();
  await referenceReads();
  const reads = [], reference = [], screen = [];
  for (let i = 0; i < 30; i++) {
    let t0 = performance.now();
    await readWard();
    reads.push(performance.now() - t0);
    t0 = performance.now();
    await referenceReads();
    reference.push(performance.now() - t0);
  }
  const drawn = () => content()?.querySelector('.v14-stats') &&
      content().querySelectorAll('.v14-cage:not(.free)').length >= QelBenchCare.PATIENTS;
  for (let i = 0; i < 30; i++) {
    await away();
    screen.push(await afterChange(() => QelApp.go('inpatient'), drawn));
  }
  const shown = {admitted: content().querySelectorAll('.v14-cage:not(.free)').length,
                 tasks: content().querySelectorAll('.v14-task').length, late: content().querySelectorAll('.v14-task.late').length};
  QelApp.go('dashboard');
  return {reads, reference, screen, shown, backupRunning: await backupRunning()};
)JS";

// The reminders: the list as the navigation's count and the phones' view
// work it out, and the screen drawn; the reference reads the vaccine rows
// due in the reminders' window (90 days back, 14 ahead) in one request.
constexpr const char* kReminderFigures = R"JS(
  const day = (offset) => new Date(Date.parse(QelApp.today() + 'T00:00:00Z') + offset * 86400000).toISOString().slice(0, 10);
  const referenceRead = () => store.query('vaccines', 'nextDue', {from: day(-90), to: day(14)}, {limit: 1000000});
  const openCount = QelApp.service('reminders.openCount');
  let open = await openCount();
  const dueRows = await referenceRead();
  const list = [], reference = [], screen = [];
  for (let i = 0; i < 20; i++) {
    let t0 = performance.now();
    open = await openCount();
    list.push(performance.now() - t0);
    t0 = performance.now();
    await referenceRead();
    reference.push(performance.now() - t0);
  }
  const drawn = () => content()?.querySelector('.v13-chips');
  for (let i = 0; i < 20; i++) {
    await away();
    screen.push(await afterChange(() => QelApp.go('reminders'), drawn));
  }
  const chips = [...content().querySelectorAll('.v13-chip')].map((c) => c.textContent.trim());
  QelApp.go('dashboard');
  return {list, reference, screen, open, chips, backupRunning: await backupRunning(),
          dueRows: dueRows.length, lateRows: dueRows.filter((r) => r.nextDue < day(0)).length};
)JS";

// A restore of that file into a staging copy, which is then dropped.
std::string restore_run(const std::string& path) {
    return "const path = " + json(path).dump() + ";\n" + R"JS(
  const fs = window.__QELVANE__.fs;
  const h = await fs.open(path, {read: true});
  const {size} = await h.stat();
  const source = {size, async read(offset, length) {
    await h.seek(offset, fs.SeekMode.Start);
    const b = new Uint8Array(length); let got = 0;
    while (got < length) { const n = await h.read(b.subarray(got)); if (!n) break; got += n; }
    return b.subarray(0, got); }};
  const t0 = performance.now();
  const loaded = await QelStore.local.loadBackup({userId: QelApp.user().id}, source);
  const ms = performance.now() - t0;
  await h.close();
  if (loaded.ok) await QelStore.local.dropBackup(loaded.staging);
  return {ms, ok: loaded.ok, reason: loaded.reason || '', counts: loaded.counts || null};
)JS";
}

using qel::bench::web_process_rss_kb;

std::string with_pin(const char* body) { return std::string("const PIN = ") + json(kPin).dump() + ";\n" + body; }

// Phones on: phone use switched on (reads only) and the LAN server started
// on a free port; what the phone requests name.
constexpr const char* kPhonesOn = R"JS(
  const token = 'bench-phone-token-0123456789';
  const m = await QelApp.store().get('meta', 'phones');
  const value = {on: true, write: false, port: 8742, pcToken: 'bench-pc-token-0123456789', phoneToken: token};
  await QelApp.commit([m ? {op: 'patch', kind: 'meta', id: 'phones', set: {value}, base: m.rev} : {op: 'put', kind: 'meta', record: {id: 'phones', value}}]);
  const port = await window.__QELVANE__.core.invoke('lan_start', {port: 0, token: value.pcToken, phoneToken: token});
  const pet = await QelApp.store().get('pets', QelBenchClinic.fullPetIds()[0]);
  return {port, token, petId: pet.id, ownerId: pet.ownerId};
)JS";

// One request to the LAN server on loopback, read to the end of its reply
// (the server closes after it); milliseconds, or negative on a failure.
double lan_round_trip(std::uint16_t port, const std::string& token, const std::string& path, const std::string& body) {
    const auto t0 = Clock::now();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nx-qel-token: " + token +
                                    "\r\ncontent-type: text/plain;charset=UTF-8\r\nContent-Length: " + std::to_string(body.size()) +
                                    "\r\n\r\n" + body;
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
            char chunk[65536];
            for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) reply.append(chunk, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    if (!reply.starts_with("HTTP/1.1 200") || reply.find("\"ok\":true") == std::string::npos) return -1;
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

/* Runs the main loop as the program's own loop runs (blocked until a source
   is ready) until quit_main_loop(loop) or `limit`, then frees it. Pumped
   in turns with a sleep between them, every message between the page and
   the program would wait out a sleep: the phones' figures would carry the
   harness's waits, which the program does not have. */
void run_main_loop_until_quit(GMainLoop* loop, std::chrono::milliseconds limit) {
    const guint limit_source = g_timeout_add(
        static_cast<guint>(limit.count()),
        [](gpointer data) {
            g_main_loop_quit(static_cast<GMainLoop*>(data));
            return G_SOURCE_REMOVE;
        },
        loop);
    g_main_loop_run(loop);
    if (GSource* pending = g_main_context_find_source_by_id(nullptr, limit_source)) g_source_destroy(pending);
    g_main_loop_unref(loop);
}

// Ends run_main_loop_until_quit from any thread: a source of the loop's
// own, so an end asked for before the loop runs is not lost.
void quit_main_loop(GMainLoop* loop) {
    g_idle_add(
        [](gpointer data) {
            g_main_loop_quit(static_cast<GMainLoop*>(data));
            return G_SOURCE_REMOVE;
        },
        loop);
}

/* The page's load and then `body` run in the page, while the main loop runs
   as the program's own loop runs (blocked until a source is ready), until
   the script has answered; its answer, or nothing after `limit`. The page
   fetches its scripts through the program's scheme in chunks, each a turn
   of this loop: pumped in turns with a sleep between them, as run_in_page
   waits, every chunk would wait out a sleep that the program does not have,
   and the first screen would come later than it does in the program. */
std::optional<json> load_and_run_on_loop(WebKitWebView* view, const std::string& body, std::chrono::milliseconds limit) {
    struct Waiting {
        GMainLoop* loop;
        bool loaded = false;
        std::optional<json> answer;
    };
    // Kept until the script has answered: an answer after the limit still finds it.
    auto* waiting = new Waiting{g_main_loop_new(nullptr, FALSE), false, std::nullopt};
    const gulong handler = g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* w = static_cast<Waiting*>(data);
        if (event == WEBKIT_LOAD_FINISHED && !w->loaded) {
            w->loaded = true;
            quit_main_loop(w->loop);
        }
    }), waiting);
    const auto deadline = Clock::now() + limit;
    if (webkit_web_view_is_loading(view)) run_main_loop_until_quit(g_main_loop_ref(waiting->loop), limit);
    g_signal_handler_disconnect(view, handler);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return std::nullopt;
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* w = static_cast<Waiting*>(data);
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (value) {
                char* text = jsc_value_to_json(value, 0);
                w->answer = json::parse(text ? text : "null");
                g_free(text);
                g_object_unref(value);
            } else {
                w->answer = json({{"scriptError", error->message}});
                g_error_free(error);
            }
            quit_main_loop(w->loop);
        },
        waiting);
    run_main_loop_until_quit(g_main_loop_ref(waiting->loop), left);
    if (!waiting->answer) return std::nullopt;
    std::optional<json> answer = std::move(waiting->answer);
    g_main_loop_unref(waiting->loop);
    delete waiting;
    return answer;
}

/* Phones on the clinic LAN: {ping, view, pet} times (ms) of requests sent one
   after another from a thread of this process while the page answers on
   the main loop. */
json measure_phones(WebKitWebView* view, int rounds = 100) {
    json setup = qel::testing::run_in_page(view, kPhonesOn);
    if (!setup.is_object() || !setup.contains("port")) return {{"error", setup}};
    const auto port = setup["port"].get<std::uint16_t>();
    const std::string token = setup["token"];
    const json from = {{"machineId", "PH-bench001"}, {"kind", "phone"}};
    const std::string view_body = json({{"op", "m.view"}, {"payload", json::object()}, {"from", from}}).dump();
    const std::string pet_body =
        json({{"op", "m.pet"}, {"payload", {{"ownerId", setup["ownerId"]}, {"petId", setup["petId"]}}}, {"from", from}}).dump();
    json out = {{"ping", json::array()}, {"view", json::array()}, {"pet", json::array()}};
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    std::thread phone([&] {
        for (int i = 0; i < rounds + 5; ++i) {
            const double ping = lan_round_trip(port, token, "/ping", "");
            const double v = lan_round_trip(port, token, "/rpc", view_body);
            const double p = lan_round_trip(port, token, "/rpc", pet_body);
            if (i < 5) continue;  // warm-up
            out["ping"].push_back(ping);
            out["view"].push_back(v);
            out["pet"].push_back(p);
        }
        quit_main_loop(loop);
    });
    run_main_loop_until_quit(loop, 10min);
    phone.join();
    qel::testing::run_in_page(view, "await window.__QELVANE__.core.invoke('lan_stop', {}); return true;");
    return out;
}

// The child that runs the application. `what` is generate, start or measure.
int run_app_child(const std::string& argument, const std::string& generator_js) {
    // "measure:GROUPS" takes those groups of figures.
    const auto colon = argument.find(':');
    const std::string what = argument.substr(0, colon);
    const std::string groups = colon == std::string::npos ? kAllGroups : argument.substr(colon + 1);
    if (sodium_init() < 0) return 2;
    auto created = qel::Shell::create(qel::assemble_shell(), qel::build_app_context(qel::embedded_asset_table()));
    if (!created) {
        qel::testing::report({{"error", created.error()}});
        return 1;
    }
    WebKitWebView* view = (*created)->web_view("main");
    // Added before the loop first runs, so it is in place when the page starts.
    WebKitUserScript* script = webkit_user_script_new(kReadyWatch, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(view), script);
    webkit_user_script_unref(script);

    // Scripts run in the page once it has loaded (the moment of the first
    // screen is noted by the watch above, whenever that was).
    const json ready = load_and_run_on_loop(view, kAwaitReady, 120s).value_or(json({{"readyAt", nullptr}}));
    qel::testing::report({{"ready", ready}});
    if (what == "start") {
        qel::testing::pump_until([] { return false; }, 10min);  // until the parent ends it
        return 0;
    }
    auto run = [&](const std::string& body) {
        json out = qel::testing::run_in_page(view, body);
        if (out.is_object() && out.contains("scriptError")) qel::testing::report({{"error", out}});
        return out;
    };
    run(generator_js + "\nreturn true;");
    // run_in_page waits a minute at most: what may take longer (a batch of
    // the generation on a busy machine, a backup) is started in the page, its
    // result kept in window.__benchLong and asked for again.
    auto run_long = [&](const std::string& body) {
        run("window.__benchLong = null; (async () => {" + body + "})().then((v) => { window.__benchLong = {value: v}; },"
            " (e) => { window.__benchLong = {value: {error: String(e)}}; }); return true;");
        for (int i = 0; i < 1800; ++i) {
            json got = run("await new Promise((r) => setTimeout(r, 500)); return window.__benchLong;");
            if (got.is_object() && got.contains("value")) return got["value"];
        }
        return json("timed out");
    };
    if (what == "generate") {
        if (run(with_pin(kFirstStart)) != true) {
            qel::testing::report({{"error", "the first start did not reach the frame"}});
            return 1;
        }
        for (const char* kind : {"owners", "pets", "visits", "vaccines"}) {
            const int batches = run(std::string("return QelBenchClinic.batches('") + kind + "');").get<int>();
            for (int b = 0; b < batches; ++b) {
                json n = run_long(std::string("return await QelBenchClinic.batch('") + kind + "', " + std::to_string(b) + ");");
                if (!n.is_number()) {
                    qel::testing::report({{"error", {{"batch", std::string(kind) + " " + std::to_string(b)}, {"answer", n}}}});
                    return 1;
                }
                qel::testing::report({{"progress", std::string(kind) + " " + std::to_string(b + 1) + "/" + std::to_string(batches)}});
            }
        }
        if (!run("return await QelBenchClinic.salesDay();").is_object()) return 1;
        qel::testing::report({{"generated", run("return {owners: await QelApp.store().count('owners'), pets: await QelApp.store().count('pets'),"
                                                " visits: await QelApp.store().count('visits'), vaccines: await QelApp.store().count('vaccines'),"
                                                " bills: await QelApp.store().count('bills')};")}});
        return 0;
    }
    if (run(with_pin(kSignIn)) != true) {
        qel::testing::report({{"error", "signing in did not reach the frame"}});
        return 1;
    }
    const std::string helpers = kTimedHelpers;
    // The first sign-in of a day starts that day's automatic backup: waited
    // for, so the first round of figures is taken with no backup running.
    qel::testing::report({{"backupDone", run_long(R"JS(
      const state = () => document.querySelector('#autoBackupState')?.dataset.state;
      QelApp.go('backups');
      while (!['done', 'notNeeded', 'failed'].includes(state())) await new Promise((r) => setTimeout(r, 200));
      QelApp.go('dashboard');
      return state();
    )JS")}});
    auto measure_all = [&](const std::string& suffix) {
        qel::testing::report({{"search" + suffix, run(kSearchStore)}});
        qel::testing::report({{"searchUi" + suffix, run(helpers + kSearchUi)}});
        qel::testing::report({{"save" + suffix, run(kSaveVisits)}});
        qel::testing::report({{"petRecord" + suffix, run(helpers + kPetRecord)}});
        qel::testing::report({{"saleBill" + suffix, run(kSaleBills)}});
    };
    // The ward and tomorrow's appointments go in for the care figures and
    // come out at the end.
    run(read_text(QEL_BENCH_CARE_JS) + "\nreturn true;");
    qel::testing::report({{"careSetUp", run_long("return await QelBenchCare.setUp();")}});
    // What the user sees first, before the other groups fill the page's memory.
    if (wants(groups, "paint")) {
        const json pet = run("return QelBenchClinic.fullPetIds()[0];");
        const char* check = std::getenv("QEL_BENCH_PAINT_CHECK");
        const auto backups_before = backup_files();
        json paint = pet.is_string() ? qel::bench::measure_screen_changes(view, pet.get<std::string>(), 3, check && *check == '1')
                                     : json{{"error", pet}};
        // The hourly automatic backup falls due when the care set-up's
        // changes come in a new clock hour, and then runs beside the changes.
        int written = 0;
        for (const std::string& name : backup_files()) written += std::ranges::count(backups_before, name) == 0;
        paint["backupsWritten"] = written;
        // The bills screen lists today's bills, and every run's timed sales
        // add to today's: its figures grow with the runs made today.
        paint["billsToday"] = run("return (await QelApp.store().query('bills', 'date', {eq: QelApp.today()}, {limit: 100000})).length;");
        qel::testing::report({{"paint", paint}});
    }
    auto measure_care = [&](const std::string& suffix) {
        qel::testing::report({{"ward" + suffix, run_long(helpers + kCareHelpers + kWardFigures)}});
        qel::testing::report({{"reminders" + suffix, run_long(helpers + kCareHelpers + kReminderFigures)}});
    };
    if (wants(groups, "core")) measure_all("");
    if (wants(groups, "sales")) qel::testing::report({{"salesReport", run_long(helpers + kSalesReport)}});
    if (wants(groups, "care")) measure_care("");
    if (wants(groups, "phones")) qel::testing::report({{"phones", measure_phones(view)}});
    if (!wants(groups, "backup") && !wants(groups, "beside")) {
        qel::testing::report({{"careTornDown", run_long("return await QelBenchCare.tearDown();")}});
        return 0;
    }

    // The backup on demand, the web process's memory sampled meanwhile.
    if (wants(groups, "backup")) {
    const long rss_before = web_process_rss_kb();
    std::atomic<long> rss_peak = rss_before;
    const guint sampler = g_timeout_add(100, [](gpointer peak) -> gboolean {
        auto* p = static_cast<std::atomic<long>*>(peak);
        p->store(std::max(p->load(), web_process_rss_kb()));
        return G_SOURCE_CONTINUE;
    }, &rss_peak);
    json backup = run_long(kBackupRun);
    g_source_remove(sampler);
    backup["rssBeforeKb"] = rss_before;
    backup["rssPeakKb"] = rss_peak.load();
    qel::testing::report({{"backup", backup}});
    if (backup["path"].is_string() && !backup["path"].get<std::string>().empty()) {
        qel::testing::report({{"restore", run_long(restore_run(backup["path"]))}});
    }
    }
    // Everything again, with a backup running beside it.
    run("window.__benchBackup = QelApp.service('backups.make')().then(() => 'done', (e) => String(e)); return true;");
    if (wants(groups, "beside")) {
        measure_all("Beside");
        measure_care("Beside");
    }
    qel::testing::report({{"besideBackup", run_long("return await window.__benchBackup;")}});
    qel::testing::report({{"careTornDown", run_long("return await QelBenchCare.tearDown();")}});
    return 0;
}

void set_hardware_acceleration(WebKitWebView* view, qel::Rendering rendering) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     rendering == qel::Rendering::Composited
                                                         ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                         : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

// The reference: the least WebKitGTK program, loading a minimal page from a
// file; the page notes the time of its load event.
int run_floor_child(const std::string& page, qel::Rendering rendering) {
    gtk_init(nullptr, nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    // The engine draws the way the program does on this display (the parent
    // chose it; the program's probe of the GL renderer is not paid here).
    set_hardware_acceleration(WEBKIT_WEB_VIEW(view), rendering);
    gchar* uri = g_filename_to_uri(page.c_str(), nullptr, nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri);
    g_free(uri);
    gtk_widget_show_all(window);
    const json ready = load_and_run_on_loop(WEBKIT_WEB_VIEW(view), kAwaitReady, 120s).value_or(json({{"readyAt", nullptr}}));
    qel::testing::report({{"ready", ready}});
    qel::testing::pump_until([] { return false; }, 10min);
    return 0;
}

// ---------------------------------------------------------------------------
// The parent.

struct Percentiles {
    double p50 = 0, p95 = 0, max = 0;
    std::size_t n = 0;
};

// Of a list of numbers; a script that failed or timed out gives none.
Percentiles percentiles(const json& values) {
    std::vector<double> v;
    if (values.is_array())
        for (const auto& x : values)
            if (x.is_number()) v.push_back(x.get<double>());
    Percentiles p;
    if (v.empty()) return p;
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<std::size_t>(q * (v.size() - 1) + 0.5))]; };
    p.p50 = at(0.5);
    p.p95 = at(0.95);
    p.max = v.back();
    p.n = v.size();
    return p;
}

// BLAKE2b-256 of a text, in hex (what `b2sum -l 256` prints).
std::string digest_hex(const std::string& text) {
    unsigned char digest[32];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(text.data()), text.size(), nullptr, 0);
    char hex[2 * sizeof digest + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Reads the child's messages until one carrying `key`; nothing on an error or
// at the limit.
std::optional<json> await_message(qel::testing::PageProcess& child, const std::string& key,
                                  std::chrono::milliseconds limit = 600s) {
    while (auto message = child.next(limit)) {
        if (message->contains("error")) {
            std::fprintf(stderr, "child: %s\n", message->dump().c_str());
            continue;
        }
        if (message->contains("progress")) {
            std::fprintf(stderr, "\r  generating: %-24s", (*message)["progress"].get<std::string>().c_str());
            continue;
        }
        if (message->contains(key)) return (*message)[key];
    }
    return std::nullopt;
}

// From the spawn to the first screen in the page, and the page's part of it
// (from the navigation's start); total negative when there was none.
struct StartTime {
    double total = -1, page = -1;
};

StartTime time_to_ready(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    const double spawned = wall_ms();
    qel::testing::PageProcess child(argv, env);
    auto ready = await_message(child, "ready", 120s);
    if (!ready || !(*ready)["readyAt"].is_number()) {
        std::fprintf(stderr, "no first screen: %s\n", ready ? ready->dump().c_str() : "(nothing)");
        return {};
    }
    const double at = (*ready)["readyAt"].get<double>();
    return {at - spawned, at - (*ready)["navigationAt"].get<double>()};
}

// The in-patient and reminder figures of one round, each against its
// reference (the same records read with one store request per kind).
bool report_care(qel::testing::PageProcess& child, const std::string& suffix, const std::string& label) {
    auto line = [](const std::string& what, const Percentiles& p, const Percentiles& reference, const char* goal) {
        std::printf("%-58s p50 %7.2f ms  p95 %7.2f ms  max %7.2f ms  (n=%zu; goal %s)  ratio to reference p50 %.1f\n",
                    what.c_str(), p.p50, p.p95, p.max, p.n, goal, reference.p50 > 0 ? p.p50 / reference.p50 : 0.0);
    };
    // The ward's figures are printed as they come, so a slow reminder round
    // cannot take them with it.
    auto ward = await_message(child, "ward" + suffix);
    if (!ward) {
        std::fprintf(stderr, "the measuring run stopped early\n");
        return false;
    }
    if (!ward->contains("screen")) {
        std::printf("in-patient figures failed: %s\n", ward->dump().c_str());
        return true;
    }
    const Percentiles ward_reference = percentiles((*ward)["reference"]);
    std::printf("%-58s p50 %7.2f ms  p95 %7.2f ms\n", ("reference: the ward's records, one read per kind" + label).c_str(),
                ward_reference.p50, ward_reference.p95);
    line("in-patient list, the screen's reads (40 x 8 orders)" + label, percentiles((*ward)["reads"]), ward_reference, "p95 < 20 ms");
    line("in-patient and task list screen, address to drawn" + label, percentiles((*ward)["screen"]), ward_reference,
         "p95 < 20 ms");
    const auto& shown = (*ward)["shown"];
    std::printf("(in-patients shown: %d; tasks listed: %d, %d of them late%s)\n", shown["admitted"].get<int>(),
                shown["tasks"].get<int>(), shown["late"].get<int>(),
                (*ward)["backupRunning"] == true ? "; the backup still ran at the end" : "");
    std::fflush(stdout);
    auto reminders = await_message(child, "reminders" + suffix);
    if (!reminders) {
        std::fprintf(stderr, "the measuring run stopped early\n");
        return false;
    }
    if (!reminders->contains("screen")) {
        std::printf("reminder figures failed: %s\n", reminders->dump().c_str());
        return true;
    }
    const Percentiles reminder_reference = percentiles((*reminders)["reference"]);
    std::printf("%-58s p50 %7.2f ms  p95 %7.2f ms\n", ("reference: vaccine rows due in the window, one read" + label).c_str(),
                reminder_reference.p50, reminder_reference.p95);
    line("reminder list (the navigation's count)" + label, percentiles((*reminders)["list"]), reminder_reference, "p95 < 100 ms");
    line("reminder screen, address to drawn" + label, percentiles((*reminders)["screen"]), reminder_reference, "p95 < 100 ms");
    std::string chips;
    for (const auto& chip : (*reminders)["chips"]) chips += (chips.empty() ? "" : ", ") + chip.get<std::string>();
    std::printf("(vaccine rows due in the window: %d, %d of them overdue; open reminders: %d; filters: %s%s)\n",
                (*reminders)["dueRows"].get<int>(), (*reminders)["lateRows"].get<int>(), (*reminders)["open"].get<int>(),
                chips.c_str(), (*reminders)["backupRunning"] == true ? "; the backup still ran at the end" : "");
    return true;
}

using FigureLine = void (*)(const std::string&, const Percentiles&, const char*);

void figure_line(const std::string& what, const Percentiles& p, const char* goal) {
    std::printf("%-58s p50 %7.2f ms  p95 %7.2f ms  max %7.2f ms  (n=%zu; goal %s)\n", what.c_str(), p.p50, p.p95, p.max, p.n,
                goal);
}

bool report_start(const std::string& self, const std::vector<std::string>& app_env, int starts);
void report_paint(qel::testing::PageProcess& child, const std::string& label);
int report_measurements(const std::string& self, const std::vector<std::string>& app_env, const std::string& groups);

int run_parent(int starts) {
    const std::string clinic_key = std::string(kClinicVersion) + " " + digest_hex(read_text(QEL_BENCH_CLINIC_JS));
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    const std::filesystem::path cache = std::filesystem::temp_directory_path() / "qel-bench-clinic";
    const std::filesystem::path data = cache / "home";
    const std::filesystem::path stamp = cache / "generated.txt";

    if (read_text(stamp) != clinic_key) {
        std::fprintf(stderr, "generating the clinic into %s (once; later runs reuse it)\n", data.c_str());
        std::filesystem::remove_all(cache);
        const auto t0 = Clock::now();
        qel::testing::PageProcess child({self, "--app", "generate"}, qel::testing::xdg_environment(data));
        auto generated = await_message(child, "generated", 3600s);
        if (!generated || child.wait(120s) != 0) {
            std::fprintf(stderr, "\ngeneration failed\n");
            return 1;
        }
        std::fprintf(stderr, "\n  %s in %.0f s\n", generated->dump().c_str(),
                     std::chrono::duration<double>(Clock::now() - t0).count());
        std::ofstream(stamp) << clinic_key;
    }
    const auto app_env = qel::testing::xdg_environment(data);
    const char* only = std::getenv("QEL_BENCH_ONLY");
    const std::string groups = only && *only ? only : kAllGroups;
    if (wants(groups, "start") && !report_start(self, app_env, starts)) return 1;
    const int measured = report_measurements(self, app_env, groups);
    // QEL_BENCH_PAINT_REFERENCE=0 leaves the composited reference out (a
    // change to the default path measured again and again).
    const char* reference = std::getenv("QEL_BENCH_PAINT_REFERENCE");
    if (measured == 0 && wants(groups, "paint") && !(reference && std::strcmp(reference, "0") == 0)) {
        // The same screen changes through the engine's composited path, which
        // a machine without a usable GPU pays for.
        auto composited_env = app_env;
        composited_env.push_back("QELVANE_RENDERING=gpu");
        qel::testing::PageProcess child({self, "--app", "measure:paint"}, composited_env);
        if (await_message(child, "ready", 120s)) report_paint(child, ", composited (reference)");
        await_message(child, "careTornDown", 300s);
    }
    return measured;
}

// The screen changes' figures: click to elements drawn, to the frame
// presented, the web process's CPU per change, its memory idle afterwards.
void report_paint(qel::testing::PageProcess& child, const std::string& label) {
    auto paint = await_message(child, "paint", 900s);
    if (!paint || !paint->contains("changes")) {
        std::printf("screen changes%s: no figures (%s)\n", label.c_str(), paint ? paint->dump().c_str() : "nothing");
        return;
    }
    json drawn = json::array(), presented = json::array(), cpu = json::array(), settled = json::array(), error = json::array();
    int unpainted = 0;
    for (const auto& change : (*paint)["changes"]) {
        drawn.push_back(change["drawn"]);
        if (change["presented"].get<double>() < 0) ++unpainted;
        else presented.push_back(change["presented"]);
        cpu.push_back(change["cpu"].get<double>() * 1000);
        if (change.contains("truth") && change["truth"].get<double>() >= 0 && change["presented"].get<double>() >= 0) {
            settled.push_back(change["truth"]);
            error.push_back(change["truth"].get<double>() - change["presented"].get<double>());
        }
    }
    figure_line("screen change, click to elements drawn" + label, percentiles(drawn), "reference");
    figure_line("screen change, click to frame presented" + label, percentiles(presented), "p95 < 100 ms");
    figure_line("screen change, web process CPU (ms of CPU)" + label, percentiles(cpu), "p95 < 500 ms");
    if (unpainted) std::printf("(%d changes had no paint after their rendering update)\n", unpainted);
    if (!error.empty()) {
        // The pixels read back: the first paint whose content area is the
        // picture it shows 0.5 s after the click. Parts a screen draws after
        // its first drawing (a count, a second read) come later than the
        // frame the method finds, never earlier.
        figure_line("screen change, click to settled picture (pixels)" + label, percentiles(settled), "check");
        const Percentiles e = percentiles(error);
        const auto same = std::count_if(error.begin(), error.end(), [](const json& d) { return d.get<double>() == 0; });
        const auto earlier = std::count_if(error.begin(), error.end(), [](const json& d) { return d.get<double>() < 0; });
        std::printf("(settled picture minus presented: p50 %.2f ms, max %.2f ms; the same paint in %td of %zu changes,"
                    " the settled picture before the presented frame in %td)\n", e.p50, e.max, same, e.n, earlier);
    }
    // Per screen, each round's figures in turn: which screens make the tail,
    // and whether a round as a whole was slow (the machine, a collection).
    std::vector<std::string> order;
    std::map<std::string, std::vector<const json*>> by_screen;
    for (const auto& change : (*paint)["changes"]) {
        const std::string screen = change["label"].get<std::string>();
        if (!by_screen.contains(screen)) order.push_back(screen);
        by_screen[screen].push_back(&change);
    }
    std::printf("per screen, round by round: click to frame presented (ms) | to elements drawn (ms) | web process CPU (ms)\n");
    for (const std::string& screen : order) {
        std::string presented_text, drawn_text, cpu_text;
        for (const json* change : by_screen[screen]) {
            char cell[32];
            std::snprintf(cell, sizeof cell, " %6.1f", (*change)["presented"].get<double>());
            presented_text += cell;
            std::snprintf(cell, sizeof cell, " %4.0f", (*change)["drawn"].get<double>());
            drawn_text += cell;
            std::snprintf(cell, sizeof cell, " %5.0f", (*change)["cpu"].get<double>() * 1000);
            cpu_text += cell;
        }
        std::printf(" %s |%s |%s  %s\n", presented_text.c_str(), drawn_text.c_str(), cpu_text.c_str(), screen.c_str());
    }
    if (paint->contains("startRssKb"))
        std::printf("web process resident memory idle before the screen changes%s: %.0f MB\n", label.c_str(),
                    (*paint)["startRssKb"].get<double>() / 1024);
    std::printf("web process resident memory idle after visiting every screen%s: %.0f MB (goal < 250 MB)\n", label.c_str(),
                (*paint)["idleRssKb"].get<double>() / 1024);
    if (paint->contains("idleSplitKb")) {
        const json& split = (*paint)["idleSplitKb"];
        std::printf("(of it: file pages %.0f MB, anonymous %.0f MB; the engine's own footprint measure %.0f MB)\n",
                    split["file"].get<double>() / 1024, split["anonymous"].get<double>() / 1024,
                    split["engineFootprint"].get<double>() / 1024);
    }
    if (paint->contains("billsToday"))
        std::printf("(today's bills on the bills screen: %s; each round of timed sales adds 40)\n", (*paint)["billsToday"].dump().c_str());
    if (paint->value("backupsWritten", 0) > 0)
        std::printf("(an automatic backup of the whole clinic ran beside these changes: its work is in their figures)\n");
}


void report_sales(qel::testing::PageProcess& child, FigureLine line) {
    auto sales = await_message(child, "salesReport", 900s);
    if (!sales || !sales->is_object() || !(*sales)["bills"].is_number()) {
        std::printf("day's sales report: no figures (%s)\n", sales ? sales->dump().c_str() : "nothing");
        return;
    }
    const Percentiles report = percentiles((*sales)["times"]), reads = percentiles((*sales)["reads"]);
    line("day's sales report over " + std::to_string((*sales)["bills"].get<int>()) + " bills, day typed to tables drawn",
         report, "p50 < 300 ms");
    std::printf("(reference, the store reading that day's bills and payments alone: p50 %.2f ms; report/reference %.2f)\n",
                reads.p50, report.p50 / reads.p50);
}

void report_phones(qel::testing::PageProcess& child, FigureLine line) {
    auto phones = await_message(child, "phones", 900s);
    if (!phones || phones->contains("error")) {
        std::printf("phones: not measured (%s)\n", phones ? phones->dump().c_str() : "no answer");
        return;
    }
    const auto failed = [](const json& times) { return std::any_of(times.begin(), times.end(), [](const json& t) { return t.get<double>() < 0; }); };
    if (failed((*phones)["ping"]) || failed((*phones)["view"]) || failed((*phones)["pet"])) std::printf("phones: some requests failed\n");
    const Percentiles ping = percentiles((*phones)["ping"]);
    const Percentiles view = percentiles((*phones)["view"]);
    const Percentiles pet = percentiles((*phones)["pet"]);
    line("phone on the LAN: \"/ping\" (the server alone, reference)", ping, "reference");
    line("phone on the LAN: m.view, request to reply", view, "p95 < 50 ms");
    line("phone on the LAN: m.pet (50 visits), request to reply", pet, "p95 < 50 ms");
    std::printf("(p95 against the reference's p95: m.view %.1fx, m.pet %.1fx)\n", view.p95 / ping.p95, pet.p95 / ping.p95);
}

bool report_backup(qel::testing::PageProcess& child, FigureLine line) {
    auto backup = await_message(child, "backup", 900s);
    if (!backup) return false;
    if (!(*backup)["error"].get<std::string>().empty()) std::printf("backup failed: %s\n", (*backup)["error"].dump().c_str());
    const double growth_mb = ((*backup)["rssPeakKb"].get<long>() - (*backup)["rssBeforeKb"].get<long>()) / 1024.0;
    std::printf("backup of the whole clinic, written and checked: %.1f s (goal < 90 s), %.1f MB file, web process resident"
                " memory %+.0f MB at its peak (goal < 400 MB)\n",
                (*backup)["ms"].get<double>() / 1000, (*backup)["size"].get<double>() / (1024 * 1024), growth_mb);
    line("a task's wait with the page idle (reference)", percentiles((*backup)["idleWaits"]), "reference");
    line("a task's wait while the backup runs (a click waits as long)", percentiles((*backup)["waits"]), "max < 100 ms");
    line("the same through the window's own messages, page idle (reference)", percentiles((*backup)["idleSelfWaits"]), "reference");
    line("the same through the window's own messages, backup running", percentiles((*backup)["selfWaits"]), "max < 100 ms");
    if (auto restore = await_message(child, "restore", 900s)) {
        if (restore->is_object() && (*restore)["ms"].is_number()) {
            std::printf("restore of that file into a staging copy, checked: %.1f s (goal < 300 s)%s\n",
                        (*restore)["ms"].get<double>() / 1000, (*restore)["ok"] == true ? "" : " REFUSED");
            if ((*restore)["ok"] != true) std::printf("(the restore's refusal: %s)\n", (*restore)["reason"].dump().c_str());
        } else {
            std::printf("restore of that file into a staging copy failed: %s\n", restore->dump().c_str());
        }
    }
    return true;
}

// The first screen after start, against the least WebKitGTK program loading
// a minimal page.
bool report_start(const std::string& self, const std::vector<std::string>& app_env, int starts) {

    // The reference page and its own empty folders.
    const std::filesystem::path floor_root = std::filesystem::temp_directory_path() /
                                             ("qel-bench-clinic-floor-" + std::to_string(getpid()));
    std::filesystem::create_directories(floor_root);
    const std::string page = floor_root / "minimal.html";
    std::ofstream(page) << "<!doctype html><html><head><meta charset=\"utf-8\"><title>floor</title></head><body>"
                           "<p>ready</p>"
                           "<script>addEventListener('load', () => { window.__benchReadyAt = Date.now(); });</script>"
                           "</body></html>";
    const auto floor_env = qel::testing::xdg_environment((floor_root / "home").string());

    // One warm-up of each, then alternate so that both see the same machine.
    // The reference draws as the program does here: the program's own
    // choice for this display (its override, else the GL renderer's kind).
    if (!gtk_init_check(nullptr, nullptr)) return false;
    const char* override_text = g_getenv(qel::kRenderingOverrideVariable);
    const bool composited = qel::choose_rendering(override_text ? override_text : "", qel::probe_gl_renderer()) ==
                            qel::Rendering::Composited;
    const std::vector<std::string> app_argv{self, "--app", "start"},
        floor_argv{self, "--floor", page, composited ? "gpu" : "software"};
    time_to_ready(app_argv, app_env);
    time_to_ready(floor_argv, floor_env);
    std::vector<double> app, floor, app_page, floor_page;
    for (int i = 0; i < starts; ++i) {
        const StartTime a = time_to_ready(app_argv, app_env);
        const StartTime f = time_to_ready(floor_argv, floor_env);
        if (a.total < 0 || f.total < 0) {
            std::filesystem::remove_all(floor_root);
            return false;
        }
        app.push_back(a.total);
        floor.push_back(f.total);
        app_page.push_back(a.page);
        floor_page.push_back(f.page);
    }
    std::filesystem::remove_all(floor_root);
    const double app_ms = median(app), floor_ms = median(floor);
    std::printf("first screen after start (median of %d): application %.0f ms, bare page load %.0f ms, ratio %.2f"
                " (goal 1.2; both %s)\n", starts, app_ms, floor_ms, app_ms / floor_ms,
                composited ? "composited" : "not composited");
    // The rest of each figure is the processes' start, the same program for both.
    std::printf("(of which from the navigation's start to the first screen: application %.0f ms, bare page %.0f ms)\n",
                median(app_page), median(floor_page));
    return true;
}

// The figures taken in one running program, in the groups asked for.
int report_measurements(const std::string& self, const std::vector<std::string>& app_env, const std::string& groups) {
    qel::testing::PageProcess child({self, "--app", "measure:" + groups}, app_env);
    if (!await_message(child, "ready", 120s)) return 1;
    auto backup_done = await_message(child, "backupDone", 900s);
    std::printf("(today's automatic backup before the measurements: %s)\n", backup_done ? backup_done->dump().c_str() : "?");
    auto care = await_message(child, "careSetUp", 300s);
    std::printf("(the ward and tomorrow's appointments put in: %s)\n", care ? care->dump().c_str() : "?");
    const FigureLine line = figure_line;
    if (wants(groups, "paint")) report_paint(child, "");
    auto report_all = [&](const std::string& suffix, const std::string& label) -> bool {
        auto search = await_message(child, "search" + suffix);
        auto search_ui = await_message(child, "searchUi" + suffix);
        auto save = await_message(child, "save" + suffix);
        auto pet = await_message(child, "petRecord" + suffix);
        auto sale = await_message(child, "saleBill" + suffix);
        if (!search || !search_ui || !save || !pet || !sale) {
            std::fprintf(stderr, "the measuring run stopped early\n");
            return false;
        }
        line("global search, store (QelStore.search)" + label, percentiles((*search)["times"]), "p95 < 20 ms");
        if (search_ui->contains("missing")) std::printf("global search, top bar: no search box on the screen\n");
        else line("global search, typing to list rendered" + label, percentiles((*search_ui)["times"]), "p95 < 30 ms");
        line("saving a visit (transaction complete)" + label, percentiles((*save)["times"]), "p95 < 30 ms");
        line("saving a visit under a change set id (kept with its answer)" + label, percentiles((*save)["timesWithId"]), "p95 < 30 ms");
        line("pet record, its lookups (50 visits)" + label, percentiles((*pet)["lookups"]), "< 50 ms");
        line(((*pet)["historyShown"] == true ? "pet record screen with its 50 visits" : "pet record screen (visits not on it)") +
                 label, percentiles((*pet)["screen"]), "p95 < 60 ms");
        if (sale->contains("error")) std::printf("a bill of 30 lines: refused: %s\n", (*sale)["error"].dump().c_str());
        line("a bill of 30 lines completed (stock read, transaction)" + label, percentiles((*sale)["times"]), "< 50 ms");
        std::printf("(search queries with a hit: %d of %d; visits found per full pet: %d)\n", (*search)["hits"].get<int>(),
                    (*search)["queries"].get<int>(), (*pet)["visitsFound"].get<int>());
        return true;
    };
    if (wants(groups, "core") && !report_all("", ", backup idle")) return 1;
    if (wants(groups, "sales")) report_sales(child, line);
    if (wants(groups, "care") && !report_care(child, "", ", backup idle")) return 1;
    if (wants(groups, "phones")) report_phones(child, line);
    if (wants(groups, "backup") && !report_backup(child, line)) return 1;
    if (wants(groups, "beside")) {
        if (!report_all("Beside", ", backup running")) return 1;
        if (!report_care(child, "Beside", ", backup running")) return 1;
    }
    if (wants(groups, "backup") || wants(groups, "beside")) {
        auto beside = await_message(child, "besideBackup", 900s);
        std::printf("(the backup beside the second round: %s)\n", beside ? beside->dump().c_str() : "?");
    }
    await_message(child, "careTornDown", 300s);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Figures are printed as they come: a run that fails later keeps them.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc == 3 && std::strcmp(argv[1], "--app") == 0) return run_app_child(argv[2], read_text(QEL_BENCH_CLINIC_JS));
    if (argc == 4 && std::strcmp(argv[1], "--floor") == 0)
        return run_floor_child(argv[2], std::strcmp(argv[3], "gpu") == 0 ? qel::Rendering::Composited : qel::Rendering::NonComposited);
    return run_parent(argc > 1 ? std::max(1, std::atoi(argv[1])) : 5);
}

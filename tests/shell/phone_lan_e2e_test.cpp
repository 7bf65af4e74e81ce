// Phones in the clinic, end to end: the real program (its shell, the real
// front end and its LAN server on loopback) answers the real phone page in
// Debian's chromium, driven by tests/browser/phone-lan-e2e.mjs as a child
// process. The clinic is made through the page's own first start and store;
// the child asks this test to look at the clinic PC or to change its phone
// settings with one JSON line each and waits for the answer line, while this
// test keeps the program's main loop running so that the page answers the
// phone's requests.

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <fcntl.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "main/startup.h"
#include "shell/run_shell.h"
#include "web_view_driver.h"

extern char** environ;

namespace qel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* kPhoneToken = "phone-e2e-token-0123456789";
constexpr const char* kPcToken = "pc-e2e-token-0123456789";

// The clinic: first start through the page's form, then an owner with a pet
// in today's queue, admitted with an hourly order, and phone use on with
// writes allowed; the LAN server started on a free port (its port returned).
constexpr const char* kMakeClinic = R"JS(
    const until = async (test) => { const end = Date.now() + 60000; while (!test() && Date.now() < end) await new Promise((r) => setTimeout(r, 20)); return test(); };
    if (!(await until(() => document.getElementById('clinicName')))) return {error: 'no first-start form'};
    const form = document.getElementById('clinicName').form;
    const values = {clinicName: 'คลินิกทดสอบ', ownerName: 'หมอเจ้าของ', pin: '482615', pinAgain: '482615'};
    for (const [name, value] of Object.entries(values)) form.elements[name].value = value;
    form.requestSubmit();
    if (!(await until(() => document.querySelector('#root .app')))) return {error: 'no frame after the first start'};
    const store = QelApp.store();
    const now = Date.now();
    const today = QelApp.today();
    await store.commit([{op: 'put', kind: 'owners', record: {id: 'o1', name: 'คุณเอ', phones: ['0812345678'], address: '', lineId: '', creditSatang: 0, note: ''}},
      {op: 'put', kind: 'cages', record: {id: 'c1', name: 'กรง 1', order: 1, active: true}}]);
    await store.commit([{op: 'put', kind: 'pets', record: {id: 'p1', ownerId: 'o1', name: 'ถุงเงิน', species: 'dog', breed: '', sex: 'male', birthDate: '', ageMode: 'birth', colour: '', microchip: '', hn: '', weightKg: 11, allergies: '', chronic: '', caution: '', temper: '', photos: [], deceased: false}}]);
    await store.commit([
      {op: 'put', kind: 'queue', record: {id: 'q1', date: today, petId: 'p1', ownerId: 'o1', reason: 'ไอ', status: 'waiting', arrivedAt: now - 600000, calledAt: 0, doneAt: 0}},
      {op: 'put', kind: 'admissions', record: {id: 'a1', petId: 'p1', ownerId: 'o1', cageId: 'c1', status: 'in', admittedAt: now - 3600000, reason: '', diagnosis: 'ไข้', vetId: '', vetName: '', expectedDays: 2, dischargedAt: 0}},
      {op: 'put', kind: 'orders', record: {id: 'r1', admissionId: 'a1', what: 'ยาลดไข้', dose: '1 ml', route: 'SC', times: null, everyHours: 1, start: now - 1800000, end: null, days: 2, note: '', byName: ''}},
      {op: 'put', kind: 'meta', record: {id: 'phones', value: {on: true, write: true, port: 8742, pcToken: %PC%, phoneToken: %PHONE%}}},
    ]);
    const port = await window.__QELVANE__.core.invoke('lan_start', {port: 0, token: %PC%, phoneToken: %PHONE%});
    return {port};
)JS";

// Answers one question of the phone's script from the clinic PC.
constexpr const char* kAnswerAsk = R"JS(
    const ask = %ASK%;
    const store = QelApp.store();
    const until = async (test) => { const end = Date.now() + 30000; while (!(await test()) && Date.now() < end) await new Promise((r) => setTimeout(r, 50)); return test(); };
    const setPhones = async (set) => {
      const m = await store.get('meta', 'phones');
      const r = await QelApp.commit([{op: 'patch', kind: 'meta', id: 'phones', set: {value: {...m.value, ...set}}, base: m.rev}]);
      return r.ok;
    };
    switch (ask.what) {
      case 'queue': return await store.get('queue', 'q1');
      case 'marks': return await store.query('administrations', 'admissionId', {eq: 'a1'});
      case 'pet-screen': {
        // the clinic PC opens the pet's record: the treatment from the phone is there
        location.hash = '#/pets/p1';
        const shown = await until(() => (document.querySelector('.content')?.innerText ?? '').includes(ask.text));
        const visits = await store.query('visits', 'petId', {eq: 'p1'});
        return {shown: !!shown, by: visits.map((v) => v.by)};
      }
      case 'writes-off': return {ok: await setPhones({write: false})};
      case 'phones-off': return {ok: await setPhones({on: false})};
      default: return {error: 'unknown question'};
    }
)JS";

std::string replaced(std::string text, const std::string& what, const std::string& with) {
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// The child: node running the phone's script, with a line channel each way.
class PhoneScript {
public:
    PhoneScript(std::uint16_t port) {
        int to[2];
        int from[2];
        if (::pipe2(to, O_CLOEXEC) != 0 || ::pipe2(from, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, to[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, from[1], STDOUT_FILENO);
        std::string node = "node";
        std::string script = std::string(QEL_SOURCE_DIR) + "/tests/browser/phone-lan-e2e.mjs";
        std::string port_text = std::to_string(port);
        std::string token = kPhoneToken;
        std::vector<char*> argv = {node.data(), script.data(), port_text.data(), token.data(), nullptr};
        if (::posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(to[0]);
        ::close(from[1]);
        to_ = to[1];
        from_ = from[0];
        ::fcntl(from_, F_SETFL, ::fcntl(from_, F_GETFL) | O_NONBLOCK);
    }
    ~PhoneScript() {
        if (to_ >= 0) ::close(to_);
        if (from_ >= 0) ::close(from_);
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    PhoneScript(const PhoneScript&) = delete;
    PhoneScript& operator=(const PhoneScript&) = delete;

    bool started() const { return pid_ > 0; }

    // The next line, with the main loop running meanwhile; empty when the
    // child ended (or the limit passed).
    std::string next_line(std::chrono::milliseconds limit) {
        bool ended = false;
        testing::pump_until(
            [&] {
                char chunk[4096];
                const ssize_t n = ::read(from_, chunk, sizeof chunk);
                if (n > 0) buffer_.append(chunk, static_cast<std::size_t>(n));
                if (n == 0) ended = true;
                return ended || buffer_.find('\n') != std::string::npos;
            },
            limit);
        const auto end = buffer_.find('\n');
        if (end == std::string::npos) return {};
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
    }

    void answer(const json& value) {
        const std::string line = value.dump() + "\n";
        (void)!::write(to_, line.data(), line.size());
    }

    // The child's exit status, with the main loop running while it ends.
    std::optional<int> wait(std::chrono::milliseconds limit) {
        testing::pump_until(
            [&] {
                int status = 0;
                if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
                return status_.has_value();
            },
            limit);
        return status_;
    }

private:
    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
    std::string buffer_;
    std::optional<int> status_;
};

TEST(PhoneLanEndToEndTest, ThePhonePageWorksOnTheClinicRecordsThroughTheRealServer) {
    ASSERT_GE(sodium_init(), 0);
    auto opened = testing::open_shell(assemble_shell(), build_app_context(embedded_asset_table()));
    ASSERT_TRUE(opened) << opened.error();
    std::unique_ptr<Shell> shell(opened->shell);
    WebKitWebView* view = opened->view;

    const std::string pc = json(kPcToken).dump();
    const std::string phone = json(kPhoneToken).dump();
    const json clinic = testing::run_in_page(view, replaced(replaced(kMakeClinic, "%PC%", pc), "%PHONE%", phone));
    ASSERT_TRUE(clinic.contains("port")) << clinic.dump();
    const auto port = clinic["port"].get<std::uint16_t>();

    PhoneScript script(port);
    ASSERT_TRUE(script.started()) << "cannot start node";
    for (std::string line = script.next_line(120s); !line.empty(); line = script.next_line(120s)) {
        const json ask = json::parse(line, nullptr, false);
        if (!ask.is_object() || !ask.contains("what")) {
            std::fprintf(stderr, "phone script: %s\n", line.c_str());
            continue;
        }
        script.answer(testing::run_in_page(view, replaced(kAnswerAsk, "%ASK%", ask.dump())));
    }
    const auto status = script.wait(30s);
    ASSERT_TRUE(status.has_value()) << "the phone script did not end";
    EXPECT_EQ(*status, 0) << "the phone script failed; its messages are above";
    (void)testing::await_in_page(view, "window.__QELVANE__.core.invoke('lan_stop', {})");
}

}  // namespace
}  // namespace qel

int main(int argc, char** argv) {
    auto clean_up = qel::testing::use_private_xdg_folders("qel-phone-lan-e2e-test");
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    clean_up();
    return rc;
}

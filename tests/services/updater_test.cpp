// The updater: minisign signatures checked with libsodium against files signed
// by Debian's `minisign`, the update manifest, HTTP fetches from a loopback
// server, and the service end to end (check, download, install, restart)
// over a temporary program file.

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdlib>
#include <memory>

#include "process_fakes.h"
#include "shell/services/updater/minisign.h"
#include "shell/services/updater/update_manifest.h"
#include "shell/services/updater/updater_service.h"
#include "updater_fixtures.h"

namespace qel {
namespace {

using nlohmann::json;
using testing::LoopbackHttpServer;
using testing::MinisignKeys;
using testing::TemporaryFolder;

std::span<const std::uint8_t> bytes_of(const std::string& s) {
    // The span does not own the bytes: the string must outlive it, so a temporary is good only
    // within the same full expression.
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        // The last line needs no line end, and a final one adds no empty line: "a\nb" and "a\nb\n"
        // both give two lines. An empty line in the middle is kept.
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string join_lines(const std::vector<std::string>& lines) {
    std::string text;
    // Every line gets a line end, so a text that ended with one comes back from lines_of and
    // join_lines unchanged.
    for (const auto& l : lines) text += l + "\n";
    return text;
}

// Decodes a base64 line, lets `change` alter the bytes, encodes it again.
std::string alter_base64(const std::string& line, const std::function<void(std::string&)>& change) {
    auto decoded = minisign::decode_base64(line);
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and this
    // function must return a string.
    EXPECT_TRUE(decoded);
    std::string bytes = decoded.value_or("");
    change(bytes);
    return testing::base64(bytes);
}

// A public-key file with the key id of `id_from` and the key of `key_from`.
std::string mixed_public_key_file(const std::string& id_from, const std::string& key_from) {
    auto id_lines = lines_of(id_from);
    const auto key_bytes = minisign::decode_base64(lines_of(key_from)[1]).value();
    // A decoded minisign key has 42 bytes: 2 for the algorithm, 8 for the key id and 32 for the
    // key itself. Replacing the 32 bytes from offset 10 therefore swaps the key and leaves the id.
    id_lines[1] = alter_base64(id_lines[1], [&](std::string& b) { b.replace(10, 32, key_bytes.substr(10, 32)); });
    return join_lines(id_lines);
}

class MinisignTest : public ::testing::Test {
protected:
    // The key pairs are made once for the suite because each one runs an external program; the
    // tests only read them and sign with them.
    static void SetUpTestSuite() {
        // sodium_init returns 1 when the library was already initialised, for instance by another
        // suite in this program, so both 0 and 1 are success.
        ASSERT_GE(sodium_init(), 0);
        folder = new TemporaryFolder("qel-minisign");
        keys = new MinisignKeys(folder->path(), "signer");
        other = new MinisignKeys(folder->path(), "other");
    }
    static void TearDownTestSuite() {
        // The keys hold paths into the folder, so they go first. Deleting a null pointer does
        // nothing, which covers a setup that stopped early.
        delete other;
        delete keys;
        delete folder;
    }
    static inline TemporaryFolder* folder = nullptr;
    static inline MinisignKeys* keys = nullptr;
    static inline MinisignKeys* other = nullptr;
};

TEST_F(MinisignTest, PublicKeyFiles) {
    const std::string good = keys->public_key_file();
    ASSERT_TRUE(minisign::parse_public_key(good));
    ASSERT_TRUE(minisign::public_key_from_base64(keys->pubkey_setting()));
    auto lines = lines_of(good);
    // Each row spoils one property of a key file that was just accepted, so the refusal can be put
    // down to that property. The short key decodes to 41 bytes instead of 42, and the altered
    // algorithm reads ED, which marks a kind of signature and not a key.
    const struct {
        const char* name;
        std::string text;
    } refused[] = {
        {"key line only", lines[1] + "\n"},
        {"no comment prefix", "comment\n" + lines[1] + "\n"},
        {"not base64", lines[0] + "\n" + "RWQ!!!\n"},
        {"one byte short", lines[0] + "\n" + alter_base64(lines[1], [](std::string& b) { b.pop_back(); }) + "\n"},
        {"another algorithm", lines[0] + "\n" + alter_base64(lines[1], [](std::string& b) { b[1] = 'D'; }) + "\n"},
        {"an extra line", good + "RWQ=\n"},
    };
    for (const auto& c : refused) EXPECT_FALSE(minisign::parse_public_key(c.text)) << c.name;
    EXPECT_FALSE(minisign::public_key_from_base64(good)) << "the settings carry base64, not the file";
    // The configured key of the build is a well-formed key.
    EXPECT_TRUE(minisign::public_key_from_base64(
        "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQ0FFNTFGNDIxREEwNjU5RgpSV1NmWmFBZFFoL2x5aWlNV24yeXAzS29N"
        "WWNtNUVodTJ2NlFyZ1cxMHI0aTlGN3NkdWU1MFNOTQo="));
}

TEST_F(MinisignTest, SignaturesOfBothFormsVerifyAndEveryAlterationIsRefused) {
    const std::string data = "the program file \x00\x01\xff and more";
    const auto key = minisign::parse_public_key(keys->public_key_file()).value();
    const std::string prehashed = keys->sign(data);
    const std::string legacy = keys->sign(data, true);
    // Three base64 characters hold 18 bits: the two algorithm bytes and two bits of the key id,
    // which is the same for both. ED encodes to a start of "RU" and Ed to "RW", so the second
    // character differs.
    ASSERT_NE(lines_of(prehashed)[1].substr(0, 3), lines_of(legacy)[1].substr(0, 3)) << "ED and Ed differ";
    EXPECT_TRUE(minisign::verify(key, prehashed, bytes_of(data)));
    EXPECT_TRUE(minisign::verify(key, legacy, bytes_of(data)));
    // Line ends as a Windows editor leaves them.
    std::string crlf;
    for (const auto& l : lines_of(prehashed)) crlf += l + "\r\n";
    EXPECT_TRUE(minisign::verify(key, crlf, bytes_of(data)));

    auto with_line = [](const std::string& sig, std::size_t index, const std::string& line) {
        auto lines = lines_of(sig);
        lines[index] = line;
        return join_lines(lines);
    };
    // Changes the decoded bytes and encodes them again, so the line stays valid base64 and the
    // refusal must come from a later check than the decoding.
    auto altered = [&](const std::string& sig, std::size_t index, const std::function<void(std::string&)>& change) {
        return with_line(sig, index, alter_base64(lines_of(sig)[index], change));
    };
    // This key passes the comparison of key ids, which leaves the signature check itself to refuse
    // it.
    const auto same_id_other_key =
        minisign::parse_public_key(mixed_public_key_file(keys->public_key_file(), other->public_key_file())).value();
    const auto other_key = minisign::parse_public_key(other->public_key_file()).value();

    struct Case {
        const char* name;
        minisign::PublicKey key;
        std::string signature;
        std::string data;
        // A prefix is enough, so a message may go on with details such as the key ids.
        const char* error;  // start of the refusal
    };
    // The decoded signature line has 74 bytes: algorithm at 0 and 1, key id at 2 to 9, signature
    // from 10. So b[40] hits the signature, b[2] the key id and b[1] the choice between hashed and
    // plain content. The global signature covers the signature together with the trusted comment,
    // which is why a genuine comment taken from another signature fails as well.
    const Case cases[] = {
        {"tampered data, prehashed", key, prehashed, data + "!", "the signature does not verify"},
        {"tampered data, legacy", key, legacy, data + "!", "the signature does not verify"},
        {"signature of other data", key, keys->sign("other data"), data, "the signature does not verify"},
        {"signature bit flipped", key, altered(prehashed, 1, [](std::string& b) { b[40] ^= 1; }), data,
         "the signature does not verify"},
        {"legacy signature relabelled prehashed", key, altered(legacy, 1, [](std::string& b) { b[1] = 'D'; }), data,
         "the signature does not verify"},
        {"prehashed signature relabelled legacy", key, altered(prehashed, 1, [](std::string& b) { b[1] = 'd'; }),
         data, "the signature does not verify"},
        {"unknown algorithm", key, altered(prehashed, 1, [](std::string& b) { b[0] = 'X'; }), data,
         "the signature uses an unknown algorithm"},
        {"tampered trusted comment", key, with_line(prehashed, 2, "trusted comment: version 99.0.0"), data,
         "the trusted comment does not verify"},
        {"trusted comment of another signature", key,
         with_line(prehashed, 2, lines_of(keys->sign(data, false, "version 1.0.0"))[2]), data,
         "the trusted comment does not verify"},
        {"global signature bit flipped", key, altered(prehashed, 3, [](std::string& b) { b[0] ^= 1; }), data,
         "the trusted comment does not verify"},
        {"another key", other_key, prehashed, data, "the signature was made with key"},
        {"same key id, another key", same_id_other_key, prehashed, data, "the signature does not verify"},
        {"key id altered", key, altered(prehashed, 1, [](std::string& b) { b[2] ^= 1; }), data,
         "the signature was made with key"},
        {"signature line not base64", key, with_line(prehashed, 1, "RUQ%%%"), data, "the signature is malformed"},
        {"signature one byte short", key, altered(prehashed, 1, [](std::string& b) { b.pop_back(); }), data,
         "the signature is malformed"},
        {"global signature one byte long", key, altered(prehashed, 3, [](std::string& b) { b += 'x'; }), data,
         "the signature's global signature is malformed"},
        {"no trusted comment", key, join_lines({lines_of(prehashed)[0], lines_of(prehashed)[1]}), data,
         "the signature is not a minisign signature file"},
        {"trusted comment without its prefix", key, with_line(prehashed, 2, "version 9.9.9"), data,
         "the signature is not a minisign signature file"},
        {"an extra line", key, prehashed + "more\n", data, "the signature is not a minisign signature file"},
        {"empty", key, "", data, "the signature is not a minisign signature file"},
    };
    for (const Case& c : cases) {
        auto result = minisign::verify(c.key, c.signature, bytes_of(c.data));
        // An accepted alteration stops the test here, since there would be no error text to
        // compare.
        ASSERT_FALSE(result) << c.name;
        EXPECT_TRUE(result.error().starts_with(c.error)) << c.name << ": " << result.error();
    }
}

TEST(UpdateManifestTest, ReadsTheDownloadOfThisPlatform) {
    // A fixed platform name instead of this machine's own makes the table give the same results
    // wherever the test runs.
    const std::string key = "linux-x86_64";
    struct Case {
        const char* name;
        const char* manifest;
        // This pointer also chooses the branch in the loop: with a URL the manifest must parse,
        // without one error_start must match.
        const char* url;  // null: refused
        const char* error_start = "";
    };
    // The rows fix the order of choice: the platform's own entry first, then the top-level
    // download, even if other platforms are listed, and a refusal when neither is there with a
    // signature. Absent or null notes and dates are accepted, but a value of the wrong type is
    // refused rather than skipped.
    const Case cases[] = {
        {"platform entry", R"({"version":"1.2.3","notes":"n","pub_date":"2025-06-01T09:00:00Z",
            "platforms":{"linux-x86_64":{"url":"https://h/a","signature":"c2ln"}}})",
         "https://h/a"},
        {"platform entry wins over top level", R"({"version":"1.2.3","url":"https://h/top","signature":"c2ln",
            "platforms":{"linux-x86_64":{"url":"https://h/a","signature":"c2ln"}}})",
         "https://h/a"},
        {"top level for every platform", R"({"version":"1.2.3","url":"https://h/top","signature":"c2ln",
            "platforms":{"windows-x86_64":{"url":"https://h/w","signature":"c2ln"}}})",
         "https://h/top"},
        {"null notes and date", R"({"version":"1.2.3","notes":null,"pub_date":null,"url":"u","signature":"s"})", "u"},
        {"only another platform", R"({"version":"1.2.3","platforms":{"darwin-aarch64":{"url":"u","signature":"s"}}})",
         nullptr, "the update manifest has no signed download for linux-x86_64"},
        {"download without signature", R"({"version":"1.2.3","platforms":{"linux-x86_64":{"url":"u"}}})", nullptr,
         "the update manifest has no signed download"},
        {"no version", R"({"url":"u","signature":"s"})", nullptr, "the update manifest has no version"},
        {"version not SemVer", R"({"version":"v1.2","url":"u","signature":"s"})", nullptr,
         "the update manifest's version \"v1.2\" is not a semantic version"},
        {"version a number", R"({"version":1,"url":"u","signature":"s"})", nullptr,
         "the update manifest's \"version\" is not a text"},
        {"notes a number", R"({"version":"1.2.3","notes":5,"url":"u","signature":"s"})", nullptr,
         "the update manifest's \"notes\" is not a text"},
        {"platforms a list", R"({"version":"1.2.3","platforms":[],"url":"u","signature":"s"})", nullptr,
         "the update manifest's \"platforms\" is not an object"},
        {"not JSON", "<html>", nullptr, "the update manifest is not JSON"},
        {"an array", "[]", nullptr, "the update manifest is not a JSON object"},
    };
    for (const Case& c : cases) {
        auto release = parse_update_manifest(c.manifest, key);
        if (c.url) {
            ASSERT_TRUE(release) << c.name << ": " << release.error();
            EXPECT_EQ(release->url, c.url) << c.name;
            // The version is compared in parsed form; version_text below keeps the manifest's own
            // spelling.
            EXPECT_EQ(release->version, SemVer::parse("1.2.3").value()) << c.name;
        } else {
            ASSERT_FALSE(release) << c.name;
            EXPECT_TRUE(release.error().starts_with(c.error_start)) << c.name << ": " << release.error();
        }
    }
    // Reads the first row again for the remaining fields, so that row has to stay the one with
    // notes and a date.
    auto full = parse_update_manifest(cases[0].manifest, key).value();
    EXPECT_EQ(full.version_text, "1.2.3");
    EXPECT_EQ(full.notes, "n");
    EXPECT_EQ(full.pub_date, "2025-06-01T09:00:00Z");
    EXPECT_EQ(full.signature, "c2ln");
}

// Runs the default main context until `done` holds, at most a minute (a
// guard against hanging, not a timing check).
bool run_main_context_until(const std::function<bool()>& done) {
    bool expired = false;
    // The timer also serves as a wake-up: the loop's iteration blocks until something happens, and
    // without a pending source it could sleep for ever if no answer came.
    const guint guard = g_timeout_add_seconds(
        60, [](gpointer flag) -> gboolean { *static_cast<bool*>(flag) = true; return G_SOURCE_REMOVE; }, &expired);
    while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
    // An expired timer has removed itself, and removing it twice makes GLib complain. One still
    // pending must go, because it points at a local variable.
    if (!expired) g_source_remove(guard);
    // Asked once more, so an answer that came together with the timer still counts.
    return done();
}

void unset_proxies() {
    // A proxy named in the environment could otherwise receive the requests meant for the loopback
    // server.
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        ::unsetenv(name);
}

TEST(HttpFetchTest, FetchesWithinItsLimits) {
    unset_proxies();
    LoopbackHttpServer server;
    // This makes 204807 bytes; the odd 7 at the end would be missed by code that counts whole
    // blocks only.
    const std::string body(200 * 1024 + 7, 'b');
    server.serve("/ok", {.body = body});
    server.serve("/missing", {.status = 404, .body = "no"});
    server.serve("/unannounced", {.body = body, .announce_length = false});
    server.serve("/cut", {.body = body, .send_only = 1000});
    server.serve("/silent", {.stall = true});
    auto fetch = platform::make_http_fetch();

    struct Case {
        std::string url;
        // The limit is inclusive: a body of 204807 bytes passes with exactly that limit and fails
        // with 204806.
        std::uint64_t max_bytes;
        const char* error;  // null: the whole body arrives
    };
    // The limit is tried with and without an announced length, because in the second case the size
    // shows only while the body is read. An empty error text accepts any message but still demands
    // a failure.
    const Case cases[] = {
        {server.url("/ok"), body.size(), nullptr},
        {server.url("/unannounced"), body.size(), nullptr},
        {server.url("/ok"), body.size() - 1, "the download is larger than the limit"},
        {server.url("/unannounced"), body.size() - 1, "the download is larger than the limit"},
        {server.url("/missing"), 100, "the server answered 404"},
        {server.url("/silent"), 100, ""},  // time-out: libsoup's own text
        {server.url("/cut"), body.size(), ""},
        {"ftp://127.0.0.1/x", 100, "not an http or https address"},
        {"https://", 100, "not a valid address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        std::optional<platform::FetchResult> result;
        // The outer optional tells whether the observer was called at all, the inner one whether
        // the server gave a length. "/unannounced" must end with a call that carried no length,
        // not with no call.
        std::optional<std::optional<std::uint64_t>> announced;
        std::uint64_t received = 0;
        platform::FetchObserver observer{[&](std::optional<std::uint64_t> length) { announced = length; },
                                         [&](std::size_t n) { received += n; }};
        // The one-second limit is what ends "/silent", which would otherwise stay open until the
        // server stops.
        fetch->get(c.url, {c.max_bytes, std::chrono::seconds(1)}, observer,
                   [&](platform::FetchResult r) { result = std::move(r); });
        ASSERT_FALSE(result) << "answers only from the main context";
        ASSERT_TRUE(run_main_context_until([&] { return result.has_value(); }));
        if (!c.error) {
            ASSERT_TRUE(*result) << result->error();
            EXPECT_EQ(std::string((*result)->begin(), (*result)->end()), body);
            // The chunk sizes given to the observer must add up to the body, since progress
            // displays are built from them.
            EXPECT_EQ(received, body.size());
            ASSERT_TRUE(announced.has_value());
            if (c.url.ends_with("/ok")) EXPECT_EQ(*announced, body.size());
            else EXPECT_EQ(*announced, std::nullopt);
        } else {
            ASSERT_FALSE(*result);
            EXPECT_TRUE(result->error().starts_with(c.error)) << result->error();
        }
    }
}

// The service over a loopback endpoint and a temporary program file.
class UpdaterServiceTest : public ::testing::Test {
protected:
    // Only the key pairs are shared by the suite. The folder, server, settings, resource table and
    // service are members, so each test starts with fresh ones.
    static void SetUpTestSuite() {
        ASSERT_GE(sodium_init(), 0);
        unset_proxies();
        keys_folder = new TemporaryFolder("qel-update-keys");
        keys = new MinisignKeys(keys_folder->path(), "release");
        other = new MinisignKeys(keys_folder->path(), "stranger");
    }
    static void TearDownTestSuite() {
        delete other;
        delete keys;
        delete keys_folder;
    }

    void SetUp() override {
        // The program file is the folder's only entry at the start; expect_nothing_installed
        // relies on that when it counts entries.
        target = folder.path() / "quelvane";
        testing::write_file(target, kOldProgram);
        ::chmod(target.c_str(), 0750);
        // The version that offers are compared with: 0.20.1 is newer, 0.20.0 is not.
        settings.version = "0.20.0";
        set_updater_settings({server.url("/qel/updates/latest.json")}, keys->pubkey_setting());
        // The download limit of 4 MiB leaves ample room for the 300 KiB test program, and five
        // seconds let a stalled download fail long before the one-minute guard in
        // run_main_context_until.
        service = make_updater_service({.fetch = platform::make_http_fetch(),
                                        .program = ProgramImage{target.string(), kArguments},
                                        .launcher = launcher,
                                        .manifest_limits = {64 * 1024, std::chrono::seconds(5)},
                                        .download_limits = {4 * 1024 * 1024, std::chrono::seconds(5)},
                                        .platform_key = std::string(this_platform_key())});
    }

    void set_updater_settings(const std::vector<std::string>& endpoints, const std::string& pubkey) {
        // Replaces the updater's whole entry. The settings are handed over with each call, so a
        // test can change them between calls and keep the service.
        settings.services["updater"] = {{"endpoints", endpoints}, {"pubkey", pubkey}};
    }

    // Serves a manifest offering `version` with the artifact at /download/quelvane.
    void publish(const std::string& version, const std::string& artifact, const std::string& signature_base64) {
        // Both answers are replaced together, so a test can publish again within one run. The
        // signature is put into the manifest as given, which lets a test publish a bad one.
        server.serve("/download/quelvane", {.body = artifact});
        json manifest = {{"version", version},
                         {"notes", "ใบเสร็จแบบใหม่"},
                         {"pub_date", "2025-06-01T09:00:00Z"},
                         {"platforms",
                          {{std::string(this_platform_key()),
                            {{"url", server.url("/download/quelvane")}, {"signature", signature_base64}}}}}};
        server.serve("/qel/updates/latest.json", {.body = manifest.dump()});
    }

    struct Outcome {
        bool ok = false;
        json value;
    };

    // The answer of a call, set from whichever thread answers it.
    struct Answer {
        // The reply may come from another thread while the main thread polls given(), so both
        // sides lock.
        std::mutex mutex;
        std::optional<Outcome> outcome;
        bool given() {
            std::lock_guard<std::mutex> hold(mutex);
            return outcome.has_value();
        }
    };

    struct Started {
        std::shared_ptr<Answer> answer;
        bool handled = false;
    };

    Started start(const std::string& command, json args = json::object()) {
        // Shared with the reply, so an answer that arrives after the test has stopped waiting
        // still finds live memory.
        auto answer = std::make_shared<Answer>();
        CommandCall call;
        call.name = "plugin:updater|" + command;
        call.args.value = std::move(args);
        call.app = app;
        // The same table goes with each call; that is how a rid handed out by check is found again
        // by download and install.
        call.resources = resources;
        call.reply = Reply([answer](bool ok, const json& value) {
            {
                std::lock_guard<std::mutex> hold(answer->mutex);
                answer->outcome = Outcome{ok, value};
            }
            // The null context is the default one, which run_main_context_until may be blocking
            // on. Without the wake-up an answer from another thread would go unnoticed until some
            // other event.
            g_main_context_wakeup(nullptr);
        });
        // The scopes and settings are members of the fixture rather than locals, so they outlive
        // this function while a download is still going on.
        ServiceCall service_call{command, call, scopes, settings};
        return {answer, service->handle(service_call)};
    }

    Outcome wait(const Started& started) {
        // Waiting makes sense only for a handled command; to test that a command is unknown, use
        // start alone, since no answer may ever come.
        EXPECT_TRUE(started.handled);
        EXPECT_TRUE(run_main_context_until([&] { return started.answer->given(); }));
        std::lock_guard<std::mutex> hold(started.answer->mutex);
        // After a time-out there is no outcome; the fallback lets the test go on to its own checks
        // instead of throwing.
        return started.answer->outcome.value_or(Outcome{false, "no answer"});
    }

    Outcome call(const std::string& command, json args = json::object()) { return wait(start(command, args)); }

    // The rid of an update the endpoint offers now.
    json check_offer() {
        auto offer = call("check");
        EXPECT_TRUE(offer.ok) << offer.value;
        EXPECT_TRUE(offer.value.is_object()) << offer.value;
        // Without an offer the rid is null, so the caller's next command is refused with a message
        // instead of this line throwing on a value that is no object.
        return offer.value.is_object() ? offer.value["rid"] : json();
    }

    // Looks for each trace an install leaves: new content, a started program, an ended run, or a
    // stray file. The count of 1 is the program file, so a test must remove files of its own
    // before calling this.
    void expect_nothing_installed(const std::string& why) {
        EXPECT_EQ(testing::read_file(target), kOldProgram) << why;
        EXPECT_TRUE(launcher->launched().empty()) << why;
        EXPECT_TRUE(app->exit_codes().empty()) << why;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1) << why << ": no leftovers";
    }

    static inline const std::string kOldProgram = "old program";
    static inline const std::vector<std::string> kArguments = {"quelvane", "--start", "a b"};
    static inline TemporaryFolder* keys_folder = nullptr;
    static inline MinisignKeys* keys = nullptr;
    static inline MinisignKeys* other = nullptr;

    TemporaryFolder folder{"qel-updater"};
    std::filesystem::path target;
    LoopbackHttpServer server;
    AppSettings settings;
    CallScopes scopes;
    std::shared_ptr<testing::RecordingApp> app = std::make_shared<testing::RecordingApp>();
    std::shared_ptr<testing::RecordingLauncher> launcher = std::make_shared<testing::RecordingLauncher>();
    std::shared_ptr<ResourceTable> resources = std::make_shared<ResourceTable>();
    // Declared last and so destroyed first, before the server, the folder and the settings it was
    // used with.
    std::unique_ptr<ShellService> service;
};

// A program file of a few chunks, with every byte value.
std::string new_program() {
    std::string bytes;
    // 7 and 256 share no factor, so any 256 bytes in a row hold all byte values: i = 36 gives 252
    // and i = 37 gives 259, cut to 3. The size is 307200 bytes.
    for (int i = 0; i < 300 * 1024; ++i) bytes += static_cast<char>((i * 7) & 0xFF);
    return bytes;
}

TEST_F(UpdaterServiceTest, AVerifiedUpdateReplacesTheProgramFileAtomicallyAndRestarts) {
    const std::string program = new_program();
    // The two rounds also cover both ways to install: download followed by install, and the single
    // combined command.
    for (bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy signature" : "prehashed signature");
        // The first round leaves the new program in place, so content and mode are set back for
        // the second.
        testing::write_file(target, kOldProgram);
        ::chmod(target.c_str(), 0750);
        publish("0.21.0", program, testing::base64(keys->sign(program, legacy)));

        auto offer = call("check");
        ASSERT_TRUE(offer.ok) << offer.value;
        // The page gets the manifest's pub_date as "date" and its notes as "body", next to the
        // version that is running now.
        EXPECT_EQ(offer.value["version"], "0.21.0");
        EXPECT_EQ(offer.value["currentVersion"], "0.20.0");
        EXPECT_EQ(offer.value["date"], "2025-06-01T09:00:00Z");
        EXPECT_EQ(offer.value["body"], "ใบเสร็จแบบใหม่");
        const json rid = offer.value["rid"];

        // The old file stays readable under another name: an atomic replace
        // renames a new file over the path instead of writing into the old one.
        const auto old_link = folder.path() / "old";
        std::filesystem::remove(old_link);
        // Both names share one file until the path is replaced; a write into the old file would
        // show through this link as well.
        std::filesystem::create_hard_link(target, old_link);
        // Marks where this round's events begin, so that earlier ones are cut off further down.
        const std::size_t events_before = app->events().size();

        if (!legacy) {
            auto downloaded = call("download", {{"rid", rid}, {"progressId", "dl-1"}});
            ASSERT_TRUE(downloaded.ok) << downloaded.value;
            EXPECT_EQ(testing::read_file(target), kOldProgram) << "a download alone installs nothing";
            auto installed = call("install", {{"rid", rid}});
            ASSERT_TRUE(installed.ok) << installed.value;
        } else {
            // The number 7 must come back in the events as a number and not as the text "7"; the
            // other round uses a text.
            auto installed = call("download_and_install", {{"rid", rid}, {"progressId", 7}});
            ASSERT_TRUE(installed.ok) << installed.value;
        }

        EXPECT_EQ(testing::read_file(target), program);
        struct stat st{};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        // The mask drops the file type and keeps the permission bits. The new file must take over
        // the old one's mode, or the restarted program might not be executable.
        EXPECT_EQ(st.st_mode & 07777, 0750u);
        // The link still shows the old content, which proves that the path now names a different
        // file.
        EXPECT_EQ(testing::read_file(old_link), kOldProgram);
        std::filesystem::remove(old_link);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1) << "no temporary left";

        ASSERT_EQ(launcher->launched().size(), 1u);
        // The extra parentheses keep the macro from taking the comma inside the braces as a
        // separator of its own arguments.
        EXPECT_EQ(launcher->launched()[0], (ProgramImage{target.string(), kArguments}));
        EXPECT_EQ(app->exit_codes(), std::vector<int>{0});

        // Progress: Started with the length, chunks adding up, Finished.
        auto events = app->events();
        events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(events_before));
        // The shortest valid run is Started, one Progress and Finished.
        ASSERT_GE(events.size(), 3u);
        const json id = legacy ? json(7) : json("dl-1");
        std::uint64_t total = 0;
        for (std::size_t i = 0; i < events.size(); ++i) {
            EXPECT_EQ(events[i]["event"], kUpdaterProgressEvent);
            const json& p = events[i]["payload"];
            EXPECT_EQ(p["id"], id);
            // The expected kind follows from the position alone: of five events, number 0 is
            // Started, 4 is Finished and 1 to 3 are Progress. A repeated Started or an early
            // Finished therefore fails.
            const std::string kind = i == 0 ? "Started" : i + 1 == events.size() ? "Finished" : "Progress";
            EXPECT_EQ(p["event"], kind) << p;
            if (kind == "Started") {
                EXPECT_EQ(p["data"]["contentLength"], program.size());
            } else if (kind == "Progress") {
                total += p["data"]["chunkLength"].get<std::uint64_t>();
            }
        }
        // The chunks must add up to the 307200 bytes that Started announced, so a page can show a
        // correct percentage.
        EXPECT_EQ(total, program.size());
        // Launches and exit codes are checked as exact lists, so the second round needs empty
        // ones.
        launcher->clear();
        app->clear();
    }
}

TEST_F(UpdaterServiceTest, UpdatesThatDoNotVerifyInstallNothing) {
    const std::string program = new_program();
    const std::string good_signature = testing::base64(keys->sign(program));
    auto tampered_comment = [&] {
        auto lines = lines_of(keys->sign(program));
        // Only the trusted comment changes; the signature of the program stays genuine, so the
        // global signature has to catch it.
        lines[2] = "trusted comment: version 99.0.0";
        return testing::base64(join_lines(lines));
    };
    struct Case {
        const char* name;
        std::string artifact;
        // Normally this is base64 of the whole signature file; the last row passes the file itself
        // to show that it is not accepted.
        std::string signature;  // as the manifest carries it
        std::string pubkey;     // the configured key
        const char* error;
    };
    // The tampered artifact keeps its length: the program ends in byte 0xF9 and X is 0x58, so a
    // check of the size would notice nothing. In the row with the mixed key the ids agree, so
    // comparing ids is not enough either.
    const Case cases[] = {
        {"a key that is not the configured one", program, testing::base64(other->sign(program)),
         keys->pubkey_setting(), "the update was refused: the signature was made with key"},
        {"the configured key id with another key", program, good_signature,
         testing::base64(mixed_public_key_file(keys->public_key_file(), other->public_key_file())),
         "the update was refused: the signature does not verify"},
        {"a tampered artifact", program.substr(0, program.size() - 1) + "X", good_signature, keys->pubkey_setting(),
         "the update was refused: the signature does not verify"},
        {"a tampered trusted comment", program, tampered_comment(), keys->pubkey_setting(),
         "the update was refused: the trusted comment does not verify"},
        {"the signature of another file", program, testing::base64(keys->sign("an older release")),
         keys->pubkey_setting(), "the update was refused: the signature does not verify"},
        {"a signature that is not base64", program, "not base64 at all!", keys->pubkey_setting(),
         "the update's signature is not base64"},
        {"a malformed signature file", program, testing::base64("untrusted comment: x\nRUQ=\n"),
         keys->pubkey_setting(), "the update was refused: the signature is not a minisign signature file"},
        {"the bare signature file instead of its base64", program, keys->sign(program), keys->pubkey_setting(),
         "the update's signature is not base64"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_updater_settings({server.url("/qel/updates/latest.json")}, c.pubkey);
        publish("0.21.0", c.artifact, c.signature);
        // Each command starts from a new check, so the second one cannot profit from anything the
        // first left behind.
        for (const char* command : {"download", "download_and_install"}) {
            // The check makes an offer in all these cases, even with a malformed signature; the
            // refusal belongs to the download.
            const json rid = check_offer();
            auto downloaded = call(command, {{"rid", rid}});
            ASSERT_FALSE(downloaded.ok) << command;
            EXPECT_TRUE(downloaded.value.get<std::string>().starts_with(c.error)) << downloaded.value;
            auto installed = call("install", {{"rid", rid}});
            ASSERT_FALSE(installed.ok);
            // The rid is still known after the failed download, but nothing verified is attached
            // to it, so install cannot be used to get round the refusal.
            EXPECT_EQ(installed.value, "the update has not been downloaded and verified");
            expect_nothing_installed(std::string(c.name) + " / " + command);
        }
    }
}

TEST_F(UpdaterServiceTest, OnlyANewerVersionIsOffered) {
    // These follow SemVer's order: a pre-release comes before its release, so 0.20.0-rc.1 is older
    // than 0.20.0, and build metadata such as +build.7 does not count. 0.21.0-beta is still newer
    // than 0.20.0 and is offered.
    const struct {
        const char* version;
        bool offered;
    } cases[] = {
        {"0.20.0", false}, {"0.19.9", false},     {"0.20.0-rc.1", false}, {"0.20.0+build.7", false},
        {"0.20.1", true},  {"0.21.0-beta", true}, {"1.0.0", true},
    };
    for (const auto& c : cases) {
        // The artifact is properly signed, so the version alone decides.
        publish(c.version, "x", testing::base64(keys->sign("x")));
        auto offer = call("check");
        ASSERT_TRUE(offer.ok) << c.version << ": " << offer.value;
        // Having no newer version is a success with null, not an error, so a page can tell it from
        // a failed check.
        if (c.offered) EXPECT_EQ(offer.value["version"], c.version);
        else EXPECT_EQ(offer.value, nullptr) << c.version;
    }
    expect_nothing_installed("a check only");
}

TEST_F(UpdaterServiceTest, EndpointsAreTriedInTurnAndFailuresReachThePage) {
    publish("0.21.0", "x", testing::base64(keys->sign("x")));
    server.serve("/broken.json", {.body = "{not json"});

    struct Case {
        std::vector<std::string> endpoints;
        bool ok;
        const char* error_part;
    };
    // Both a missing manifest and an unreadable one lead on to the next endpoint; an error comes
    // only when none is left. The last row relies on nothing listening on port 1, which makes the
    // connection fail at once.
    const Case cases[] = {
        {{server.url("/gone.json"), server.url("/qel/updates/latest.json")}, true, ""},
        {{server.url("/broken.json"), server.url("/qel/updates/latest.json")}, true, ""},
        {{server.url("/gone.json")}, false, "the server answered 404"},
        {{server.url("/broken.json")}, false, "the update manifest is not JSON"},
        {{"http://127.0.0.1:1/latest.json"}, false, "no update manifest could be read: http://127.0.0.1:1/latest.json"},
    };
    for (const Case& c : cases) {
        set_updater_settings(c.endpoints, keys->pubkey_setting());
        auto offer = call("check");
        ASSERT_EQ(offer.ok, c.ok) << offer.value;
        if (c.ok) EXPECT_EQ(offer.value["version"], "0.21.0");
        else EXPECT_NE(offer.value.get<std::string>().find(c.error_part), std::string::npos) << offer.value;
    }

    // The endpoint works here, so the key alone causes the refusal, and it comes from the check,
    // before anything is offered or downloaded.
    set_updater_settings({server.url("/qel/updates/latest.json")}, "bm90IGEga2V5");
    auto refused = call("check");
    EXPECT_FALSE(refused.ok);
    EXPECT_TRUE(refused.value.get<std::string>().starts_with("the updater's public key is unusable")) << refused.value;
    settings.services.erase("updater");
    EXPECT_EQ(call("check").value, "the updater has no settings");
}

TEST_F(UpdaterServiceTest, CommandsNeedACheckedUpdateAndRunOneAtATime) {
    // A rid must be a non-negative integer in range: 4000000000000 lies beyond 32 bits and is
    // refused like a text, not cut down to some other rid. 99 is well formed and merely unknown,
    // so it gets the other message.
    const struct {
        const char* command;
        json args;
        const char* error;
    } cases[] = {
        {"download", json::object(), "the updater needs the rid of a checked update"},
        {"install", {{"rid", -1}}, "the updater needs the rid of a checked update"},
        {"install", {{"rid", "1"}}, "the updater needs the rid of a checked update"},
        {"download_and_install", {{"rid", 4000000000000ull}}, "the updater needs the rid of a checked update"},
        {"download", {{"rid", 99}}, "no update has that rid; check for updates first"},
    };
    for (const auto& c : cases) {
        auto outcome = call(c.command, c.args);
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.value, c.error) << c.command << " " << c.args;
    }
    EXPECT_FALSE(start("set_endpoints").handled) << "not a command of the updater";

    // A resource of another kind is no update.
    struct Other : PageResource {};
    // Rids come from one table for resources of different kinds, so a number that exists may still
    // belong to something else. The lookup has to check the kind, and it answers as if the rid
    // were unknown.
    const auto other_rid = resources->add(std::make_shared<Other>());
    EXPECT_EQ(call("install", {{"rid", other_rid}}).value, "no update has that rid; check for updates first");

    publish("0.21.0", "x", testing::base64(keys->sign("x")));
    const json rid = check_offer();
    // The refusal must not use up the update or mark it as busy: the same rid is downloaded a few
    // lines below.
    EXPECT_EQ(call("download", {{"rid", rid}, {"progressId", json::array()}}).value,
              "progressId must be a text or an integer");
    // While a download hangs, the update takes no other step.
    server.serve("/download/quelvane", {.stall = true});
    // Started without waiting, so the download is still open when the next command arrives.
    auto hanging = start("download", {{"rid", rid}});
    // This answer comes while the first command is pending; the install must be turned away rather
    // than queued behind it.
    auto second = call("install", {{"rid", rid}});
    EXPECT_EQ(second.value, "the update is already being downloaded or installed");
    // The five-second download limit set up by the fixture ends the stalled transfer.
    auto timed_out = wait(hanging);
    EXPECT_FALSE(timed_out.ok);
    EXPECT_TRUE(timed_out.value.get<std::string>().starts_with("the update could not be downloaded")) << timed_out.value;
    expect_nothing_installed("a hanging download");
}

TEST_F(UpdaterServiceTest, AnInstallThatCannotWriteLeavesTheProgramAndRuns) {
    const std::string program = new_program();
    publish("0.21.0", program, testing::base64(keys->sign(program)));
    const json rid = check_offer();
    // The download has been verified, so the failure that follows can only come from the install
    // step.
    ASSERT_TRUE(call("download", {{"rid", rid}}).ok);
    // The program file is gone: nothing to replace, nothing restarted.
    std::filesystem::remove(target);
    auto installed = call("install", {{"rid", rid}});
    ASSERT_FALSE(installed.ok);
    // The install reads the existing program file before it replaces it, so a missing one is an
    // error and not a reason to create a new file.
    EXPECT_TRUE(installed.value.get<std::string>().starts_with("the update could not be installed: cannot read"))
        << installed.value;
    EXPECT_TRUE(launcher->launched().empty());
    EXPECT_TRUE(app->exit_codes().empty());
    // The folder must be empty, with neither a new program nor a temporary file. The fixture's own
    // check does not fit here, because it expects the old program to be present.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

}  // namespace
}  // namespace qel

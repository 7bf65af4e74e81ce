// The command device_fingerprint: the identifier derived from the machine id,
// how the two parts are joined, reading them on Linux, and the real command.

#include <gtest/gtest.h>

#include <stdio.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include <sodium.h>

#include "commands/dispatcher.h"
#include "desktop/device_fingerprint.h"
#include "platform/linux/machine_identity_linux.h"
#include "tests/support/temp_folder.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// A malformed id is recorded as a failure but does not stop the test, which goes on with an
// all-zero id instead of reading an empty optional.
platform::MachineId id_of(std::string_view hex) {
    auto id = platform::parse_machine_id(hex);
    EXPECT_TRUE(id) << hex;
    return id.value_or(platform::MachineId{});
}

// The fixed 4 is the version digit. The digit after the next hyphen is 8, 9, a or b because the
// variant sets its top two bits to 10 and leaves the lower two free.
const std::regex kGuidShape("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");

TEST(DeviceFingerprintTest, TheGuidIsAKeyedHashOfTheMachineIdShapedAsAVersion4Guid) {
    // sodium_init returns 0 the first time, 1 when the library is already set up and -1 on
    // failure, so later tests in the same process pass this check too.
    ASSERT_GE(sodium_init(), 0);
    // Known answers, computed apart from this code with Python's hmac and
    // uuid modules: HMAC-SHA256(key = machine id, message = application id),
    // first 16 bytes, version 4, RFC 4122 variant.
    EXPECT_EQ(application_machine_guid(id_of("5f0b2c4e8a9d4e61b7c3a2f19e8d7c6b")),
              "f573b3f3-dcf0-4eb0-8963-8029d1595d41");
    EXPECT_EQ(application_machine_guid(id_of("00000000000000000000000000000001")),
              "94ccb9bd-5290-46de-8e3e-b1a4c392b1cb");
}

TEST(DeviceFingerprintTest, ComposesBothPartsWithTheSeparatorAlwaysPresent) {
    const std::string guid = "f573b3f3-dcf0-4eb0-8963-8029d1595d41";
    struct Case {
        const char* what;
        std::string guid;
        std::optional<std::uint32_t> serial;
        std::string expected;  // the failure text when there is no identifier
    };
    // The serial is padded to eight capital hex digits, so 0x12ABCD becomes 0012ABCD. Because the
    // bar stays when one side is empty, "guid|" and "|serial" can't be mistaken for each other.
    // Only when both sides are empty is there an error instead of a text.
    const Case cases[] = {
        {"both parts", guid, 0x12ABCD, guid + "|0012ABCD"},
        {"short serial keeps its leading zeros, letters in capitals", guid, 0xBEEF, guid + "|0000BEEF"},
        {"largest serial", guid, 0xFFFFFFFF, guid + "|FFFFFFFF"},
        {"serial 1", guid, 1, guid + "|00000001"},
        {"no serial", guid, std::nullopt, guid + "|"},
        {"serial 0 counts as none", guid, 0, guid + "|"},
        {"no guid", "", 0xDEADBEEF, "|DEADBEEF"},
        {"neither", "", std::nullopt, "no-device-id"},
        {"no guid and serial 0", "", 0, "no-device-id"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = compose_device_fingerprint(c.guid, c.serial);
        EXPECT_EQ(result ? *result : result.error().text, c.expected);
        // The line above compares a value or an error text alike, so this one checks that
        // "no-device-id" arrives as an error and not as an identifier.
        EXPECT_EQ(result.has_value(), c.expected != "no-device-id");
    }
}

TEST(DeviceFingerprintTest, AMachineIdIs32HexDigitsWithWhiteSpaceAround) {
    const std::string digits = "3d1219c7c4c5404aaa1f6d2a48adfda4";
    struct Case {
        const char* what;
        std::string text;
        bool valid;
    };
    // White space is trimmed only at the ends, and exactly 32 hex digits must remain. The case
    // ending in "g" drops one digit to keep the length at 32, so only the bad character can reject
    // it. A NUL does not count as white space.
    const Case cases[] = {
        {"as the file holds it", digits + "\n", true},
        {"bare", digits, true},
        {"white space around", " \t" + digits + " \r\n\n", true},
        {"capitals", "3D1219C7C4C5404AAA1F6D2A48ADFDA4", true},
        {"empty", "", false},
        {"white space only", " \n", false},
        {"not yet set up", "uninitialized\n", false},
        {"31 digits", digits.substr(1), false},
        {"33 digits", digits + "0", false},
        {"written as a GUID", "3d1219c7-c4c5-404a-aa1f-6d2a48adfda4", false},
        {"blank inside", digits.substr(0, 16) + " " + digits.substr(16), false},
        {"not hexadecimal", digits.substr(1) + "g", false},
        {"NUL at the end", digits + std::string(1, '\0'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(platform::parse_machine_id(c.text).has_value(), c.valid);
    }
    const auto id = platform::parse_machine_id(digits);
    ASSERT_TRUE(id);
    // Digits are read in pairs from the left: "3d" becomes byte 0 and the final "a4" byte 15.
    EXPECT_EQ((*id)[0], 0x3d);
    EXPECT_EQ((*id)[15], 0xa4);
}

class MachineIdFilesTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no hash is computed without
    // the library set up.
    void SetUp() override { ASSERT_GE(sodium_init(), 0); }
    fs::path write(const std::string& name, const std::string& text) {
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk before the path is returned.
        std::ofstream(dir / name, std::ios::binary) << text;
        return dir / name;
    }
    testing::TempFolder folder{"qel-machine-id"};
    // Members are initialized in the order they are declared, so folder must stay above dir, which
    // takes its path.
    const fs::path dir = folder.path();
};

TEST_F(MachineIdFilesTest, TheFirstFileWithAWellFormedIdWins) {
    const std::string first = "5f0b2c4e8a9d4e61b7c3a2f19e8d7c6b", second = "00000000000000000000000000000001";
    const fs::path good1 = write("etc", first + "\n"), good2 = write("dbus", second + "\n");
    const fs::path broken = write("broken", "uninitialized\n"), missing = dir / "missing";
    // At 5032 bytes this is a well-formed id followed by white space, which the parser would
    // accept. Only the limit on file size can turn it down.
    const fs::path huge = write("huge", first + std::string(5000, ' '));
    const fs::path folder = dir;

    struct Case {
        const char* what;
        std::vector<fs::path> files;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"the first", {good1, good2}, first},
        {"the second when the first is missing", {missing, good2}, second},
        {"the second when the first is not an id", {broken, good2}, second},
        {"a folder is not a file", {folder, good2}, second},
        {"an oversized file is not read", {huge}, std::nullopt},
        {"none readable", {missing, broken}, std::nullopt},
        {"no files", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The second argument is the path whose file system gives the serial. It plays no part in
        // machine_id, so any folder will do here.
        const platform::LinuxMachineIdentity identity(c.files, dir);
        const auto id = identity.machine_id();
        // This has to be fatal: once both sides agree on having a value, reading c.expected below
        // is sound whenever id is set.
        ASSERT_EQ(id.has_value(), c.expected.has_value());
        if (id) {
            EXPECT_EQ(*id, id_of(*c.expected));
        }
    }
}

TEST_F(MachineIdFilesTest, EachSourceFailsAlone) {
    // This is the id from the known-answer test, so the GUID expected below is the one checked
    // there.
    const fs::path id_file = write("machine-id", "5f0b2c4e8a9d4e61b7c3a2f19e8d7c6b\n");
    const std::string guid = "f573b3f3-dcf0-4eb0-8963-8029d1595d41";

    // No file system at the path: the serial side is empty.
    const platform::LinuxMachineIdentity no_serial({id_file}, dir / "no-such-folder");
    EXPECT_EQ(no_serial.system_volume_serial(), std::nullopt);
    EXPECT_EQ(device_fingerprint(no_serial), guid + "|");

    const platform::LinuxMachineIdentity neither({dir / "missing"}, dir / "no-such-folder");
    const auto none = device_fingerprint(neither);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().text, "no-device-id");

    // The temporary folder has a file system of its own, with an id.
    const platform::LinuxMachineIdentity no_id({dir / "missing"}, dir);
    const auto serial = no_id.system_volume_serial();
    // The check depends on the file system under the temporary folder reporting a usable id;
    // without one there is nothing to compare. With no machine id the text must begin with the
    // bar.
    if (serial) {
        const auto fingerprint = device_fingerprint(no_id);
        ASSERT_TRUE(fingerprint);
        EXPECT_TRUE(std::regex_match(*fingerprint, std::regex("\\|[0-9A-F]{8}"))) << *fingerprint;
    }
}

// The id `stat` reports for the file system holding `path`, folded to 32
// bits the way a volume serial is; nothing when stat is not there.
std::optional<std::uint32_t> serial_reported_by_stat(const char* path) {
    const std::string command = std::string("stat -f -c %i ") + path + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    char line[64] = {};
    const bool read = fgets(line, sizeof line, pipe) != nullptr;
    // The pipe is closed whether or not a line was read, so the child process is always waited
    // for. A shell that can't find stat exits with a nonzero status, which ends up here as
    // nothing.
    if (pclose(pipe) != 0 || !read) return std::nullopt;
    const std::uint64_t fsid = std::stoull(line, nullptr, 16);
    // The low and high halves are combined with XOR: 0x123456789ABCDEF gives 0x89ABCDEF ^
    // 0x12345678 = 0x9B9F9B97. The result is the same whichever half comes first.
    return static_cast<std::uint32_t>(fsid) ^ static_cast<std::uint32_t>(fsid >> 32);
}

TEST(DeviceFingerprintRealTest, ThisComputersIdentifierFromTheRealFiles) {
    ASSERT_GE(sodium_init(), 0);
    const auto& identity = platform::system_machine_identity();
    const auto first = device_fingerprint(identity);
    // Having neither id is a valid state for a computer, so the test checks the error text and
    // skips the rest instead of failing.
    if (!first) {
        EXPECT_EQ(first.error().text, "no-device-id");
        GTEST_SKIP() << "this computer has neither a machine id nor a file system id";
    }
    const std::string fingerprint = *first;
    EXPECT_EQ(device_fingerprint(identity), fingerprint) << "read twice, unchanged";

    const auto bar = fingerprint.find('|');
    ASSERT_NE(bar, std::string::npos);
    const std::string guid = fingerprint.substr(0, bar), serial = fingerprint.substr(bar + 1);

    // The GUID part comes from the first machine-id file and hides it.
    std::optional<std::string> raw;
    // The order matters: the first file with a well-formed id decides the GUID, as in the test
    // with temporary files. Reading with >> drops the newline after the id.
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::ifstream in(path);
        std::string text;
        if (in >> text && platform::parse_machine_id(text)) {
            raw = text;
            break;
        }
    }
    if (raw) {
        EXPECT_TRUE(std::regex_match(guid, kGuidShape)) << guid;
        EXPECT_EQ(guid, application_machine_guid(id_of(*raw)));
        std::string guid_digits = guid;
        // The raw id is 32 digits in a row, which could never be found in a text broken up by
        // hyphens, so they are removed before the search.
        std::erase(guid_digits, '-');
        EXPECT_EQ(guid_digits.find(*raw), std::string::npos);
        EXPECT_EQ(fingerprint.find(*raw), std::string::npos) << "the raw machine id never leaves the program";
    } else {
        EXPECT_EQ(guid, "");
    }

    // The serial part is the root file system's id as stat reports it.
    if (const auto expected = serial_reported_by_stat("/"); expected && *expected != 0) {
        // Eight digits and the closing NUL.
        char digits[9];
        std::snprintf(digits, sizeof digits, "%08X", *expected);
        EXPECT_EQ(serial, digits);
    } else {
        EXPECT_TRUE(serial.empty() || std::regex_match(serial, std::regex("[0-9A-F]{8}"))) << serial;
    }
}

TEST(DeviceFingerprintRealTest, ThroughTheDispatcherWhateverTheArguments) {
    ASSERT_GE(sodium_init(), 0);
    // Either side of the bar may be missing here, which also lets a bare "|" through; the last
    // check in the loop rules that out.
    const std::regex shape("([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})?\\|([0-9A-F]{8})?");
    // An object, an array and raw bytes: the command takes no arguments, so none of these forms
    // may make it fail.
    const CommandArgs argument_forms[] = {CommandArgs{nlohmann::json::object()}, CommandArgs{nlohmann::json{1, 2}},
                                          CommandArgs{std::vector<std::uint8_t>{1, 2, 3}}};
    for (const CommandArgs& args : argument_forms) {
        // Empty until the reply is called, which tells no answer apart from a failed one.
        std::optional<bool> ok;
        nlohmann::json value;
        CommandCall call;
        call.name = "device_fingerprint";
        call.args = args;
        // The reply writes to locals of this round of the loop by reference, so it has to be
        // called before the round ends. The check after the dispatch relies on the same thing.
        call.reply = Reply([&](bool o, const nlohmann::json& v) {
            ok = o;
            value = v;
        });
        ASSERT_TRUE(dispatch_with(application_commands(), std::move(call)));
        ASSERT_TRUE(ok.has_value()) << "answered at once";
        if (!*ok) {
            EXPECT_EQ(value, "no-device-id");
            continue;
        }
        ASSERT_TRUE(value.is_string()) << value;
        const std::string text = value.get<std::string>();
        EXPECT_TRUE(std::regex_match(text, shape)) << text;
        EXPECT_NE(text, "|");
    }
}

}  // namespace
}  // namespace qel

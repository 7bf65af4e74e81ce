// The front end compiled into the program: every file of the built front end
// is an entry, decodes to that file byte for byte, and the script hashes are
// those of the files in their fixed order.

#include <gtest/gtest.h>

#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "asset_table.h"

namespace qel {
namespace {

namespace fs = std::filesystem;

// Compares the asset table linked into the program with the built front end on disk. The sets of
// names must be equal in both directions, then each decoded entry must equal its file, and then
// the page's script hashes must equal hashes computed here from the files. A table packed from an
// older build of that directory therefore fails. A second test looks at the text of the page
// alone.
std::vector<std::uint8_t> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives the form a Content-Security-Policy uses for a script hash, single quotes included. A
// 32-byte digest makes 44 base64 characters, and with the 8 of the prefix and the closing quote
// that is the length of 53 checked below.
std::string script_hash(const std::vector<std::uint8_t>& bytes) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, bytes.data(), bytes.size());
    // The length macro counts the terminating null, which the string concatenation below relies
    // on.
    char b64[sodium_base64_ENCODED_LEN(sizeof digest, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return std::string("'sha256-") + b64 + "'";
}

TEST(EmbeddedFrontendTest, EveryBuiltFileIsAnEntryThatDecodesToIt) {
    // sodium_init() returns 1 when the library is already initialised, so any value from 0 up is
    // success.
    ASSERT_GE(sodium_init(), 0);
    const AssetTable table = embedded_asset_table();
    const fs::path dist = QEL_APP_DIST_DIR;
    // Names are stored as the table's keys are written, with a leading slash and forward slashes
    // on every platform, so the two sets can be compared directly.
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dist))
        if (entry.is_regular_file()) files.insert("/" + fs::relative(entry.path(), dist).generic_string());

    std::set<std::string> keys;
    table.iterate([&](std::string_view key, std::span<const std::uint8_t>) { keys.emplace(key); });
    EXPECT_EQ(keys, files);
    for (const char* required : {"/index.html", "/lan-core.js", "/qel-remote.js", "/catalog.js", "/label-i18n.js",
                                 "/qrcode.js", "/vendor/import/xlsx.js", "/build-info.json", "/vendor/NOTICE.txt",
                                 "/vendor/import/LICENSE-SheetJS.txt"})
        EXPECT_TRUE(keys.contains(required)) << required;

    for (const std::string& key : files) {
        auto plain = table.get(key);
        ASSERT_TRUE(plain) << key;
        // The leading slash is cut off because joining a path that starts at the root would
        // discard the dist directory. The comparison sits inside EXPECT_TRUE so that a mismatch
        // reports the key and not the bytes.
        EXPECT_TRUE(*plain == read_file(dist / key.substr(1))) << key;
    }
    // The vendored libraries are the pinned packages' files, unchanged.
    EXPECT_EQ(table.get("/qrcode.js")->size(), 56694u);
    EXPECT_EQ(table.get("/vendor/import/xlsx.js")->size(), 881727u);

    // The order counts, as the vectors are compared element by element. It is not sorted by name:
    // "/qel-remote.js" comes last, after the vendored library.
    std::vector<std::string> expected;
    for (const char* key : {"/catalog.js", "/label-i18n.js", "/lan-core.js", "/qrcode.js", "/vendor/import/xlsx.js",
                            "/qel-remote.js"})
        expected.push_back(script_hash(read_file(dist / (key + 1))));
    const auto hashes = table.hashes_for_page("/index.html");
    EXPECT_EQ(hashes, expected);
    for (const auto& h : hashes) EXPECT_EQ(h.size(), 53u);
}

TEST(EmbeddedFrontendTest, PageIsOneLineOfUtf8) {
    const auto page = *embedded_asset_table().get("/index.html");
    const std::string text(page.begin(), page.end());
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    // These three bytes are the UTF-8 byte order mark, which must not stand before the markup.
    EXPECT_FALSE(text.starts_with("\xEF\xBB\xBF"));
    EXPECT_NE(text.find("<meta name=\"qelnor-build\" content=\"0.20.0:"), std::string::npos);
}

}  // namespace
}  // namespace qel

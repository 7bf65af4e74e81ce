// How request addresses of the shell's scheme find their entry, against the
// fixture front end packed by the asset packer.

#include "src/shell/asset_request.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes fixture_file(std::string_view key) {
    std::ifstream in(fs::path(QEL_FIXTURE_DIST_DIR) / fs::path(key.substr(1)), std::ios::binary);
    EXPECT_TRUE(in) << key;
    return Bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct ServeCase {
    std::string_view uri;
    std::string_view key;           // the entry served
    std::string_view content_type;
};

TEST(AssetRequest, ServesTheEntryTheAddressNames) {
    const qel::AssetTable table = qel::embedded_asset_table();
    const ServeCase cases[] = {
        // The page itself, however it is asked for.
        {"qelvane://localhost", "/index.html", "text/html"},
        {"qelvane://localhost/", "/index.html", "text/html"},
        {"qelvane://localhost/index.html", "/index.html", "text/html"},
        {"qelvane://localhost/index", "/index.html", "text/html"},
        {"qelvane://localhostindex.html", "/index.html", "text/html"},
        {"qelvane://localhost/?tab=stock", "/index.html", "text/html"},
        {"qelvane://localhost#top", "/index.html", "text/html"},
        {"", "/index.html", "text/html"},
        // Each kind of entry under its own key, with its content type.
        {"qelvane://localhost/catalog.js", "/catalog.js", "text/javascript"},
        {"qelvane://localhost/data.json", "/data.json", "application/json"},
        {"qelvane://localhost/notes.txt", "/notes.txt", "text/plain"},
        {"qelvane://localhost/empty.txt", "/empty.txt", "text/plain"},
        {"qelvane://localhost/bytes.bin", "/bytes.bin", "application/octet-stream"},
        {"qelvane://localhost/about.html", "/about.html", "text/html"},
        {"qelvane://localhost/vendor/import/xlsx.js", "/vendor/import/xlsx.js", "text/javascript"},
        // One trailing "/" is dropped; a second one is not.
        {"qelvane://localhost/catalog.js/", "/catalog.js", "text/javascript"},
        {"qelvane://localhost/catalog.js//", "/index.html", "text/html"},
        // Separators written as "%2F", as "\" or as "%5C".
        {"qelvane://localhost/vendor%2Fimport%2Fxlsx.js", "/vendor/import/xlsx.js", "text/javascript"},
        {"qelvane://localhost/vendor%2fimport%2fxlsx.js", "/vendor/import/xlsx.js", "text/javascript"},
        {"qelvane://localhost/vendor\\import\\xlsx.js", "/vendor/import/xlsx.js", "text/javascript"},
        {"qelvane://localhost/vendor%5Cimport%5Cxlsx.js", "/vendor/import/xlsx.js", "text/javascript"},
        {"qelvane://localhost%2Fcatalog.js", "/index.html", "text/html"},  // not a path of this origin
        // ".." is never resolved, and empty segments stay: both fall back to the page.
        {"qelvane://localhost/vendor/import/../../catalog.js", "/index.html", "text/html"},
        {"qelvane://localhost/lib/../boot.js", "/index.html", "text/html"},
        {"qelvane://localhost/..%2Fboot.js", "/index.html", "text/html"},
        {"qelvane://localhost/lib//util.js", "/index.html", "text/html"},
        {"qelvane://localhost//catalog.js", "/index.html", "text/html"},
        // Query and fragment are cut at the first "?" or "#".
        {"qelvane://localhost/data.json?v=2#x", "/data.json", "application/json"},
        {"qelvane://localhost/data.json#x?v=2", "/data.json", "application/json"},
        {"qelvane://localhost/data.json?", "/data.json", "application/json"},
        {"qelvane://localhost/catalog.js/?v=2", "/catalog.js", "text/javascript"},
        {"qelvane://localhost/data%3F.json", "/index.html", "text/html"},  // an encoded "?" is no cut
        // Candidates: the path, then with ".html", then with "/index.html", then the page.
        {"qelvane://localhost/about", "/about.html", "text/html"},
        {"qelvane://localhost/help", "/help/index.html", "text/html"},
        {"qelvane://localhost/help/", "/help/index.html", "text/html"},
        {"qelvane://localhost/help/index", "/help/index.html", "text/html"},
        {"qelvane://localhost/no-such-file.js", "/index.html", "text/html"},
        {"qelvane://localhost/Catalog.js", "/index.html", "text/html"},
        // Addresses of any other origin get the page.
        {"https://example.com/catalog.js", "/index.html", "text/html"},
        {"qelvane://localhost:8080/catalog.js", "/index.html", "text/html"},
        {"qelvane://localhost.example/catalog.js", "/index.html", "text/html"},
        {"qelvane://other/catalog.js", "/index.html", "text/html"},
        {"file:///qelvane://localhost/catalog.js", "/index.html", "text/html"},
        // Percent-encoded and raw UTF-8 both reach a Thai file name.
        {"qelvane://localhost/labels/%E0%B8%A2%E0%B8%B2.txt", "/labels/ยา.txt", "text/plain"},
        {"qelvane://localhost/labels/%e0%b8%a2%e0%b8%b2.txt", "/labels/ยา.txt", "text/plain"},
        {"qelvane://localhost/labels/ยา.txt", "/labels/ยา.txt", "text/plain"},
        // Invalid escapes pass unchanged; invalid UTF-8 is replaced, so neither names an entry.
        {"qelvane://localhost/catalog%2.js", "/index.html", "text/html"},
        {"qelvane://localhost/%zzcatalog.js", "/index.html", "text/html"},
        {"qelvane://localhost/labels/%E0%B8%A2%E0%B8.txt", "/index.html", "text/html"},
        {"qelvane://localhost/catalog.js%FF", "/index.html", "text/html"},
    };
    for (const ServeCase& c : cases) {
        SCOPED_TRACE(std::string("uri: ") + std::string(c.uri));
        auto served = qel::serve_asset_request(table, c.uri);
        ASSERT_TRUE(served.has_value());
        EXPECT_EQ(served->key, c.key);
        EXPECT_EQ(served->content_type, c.content_type);
        EXPECT_EQ(served->bytes, fixture_file(c.key));
    }
}

TEST(AssetRequest, KeyTheAddressNames) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"qelvane://localhost", "/index.html"},
        {"qelvane://localhost/", "/index.html"},
        {"qelvane://localhost//", "/"},
        {"qelvane://localhost/%2F", "//"},
        {"qelvane://localhost/a//b", "/a//b"},
        {"qelvane://localhost/a\\b\\\\c", "/a/b//c"},
        {"qelvane://localhost\\a", "/index.html"},
        {"qelvane://localhost/..%2F..%2Fetc", "/../../etc"},
        {"qelvane://localhost/a/./b", "/a/./b"},
        {"qelvane://localhost/a?b/c", "/a"},
        {"qelvane://localhost/a#b?c", "/a"},
        {"qelvane://localhost/x%3Fy%23z", "/x?y#z"},
        {"qelvane://localhost/x%2F", "/x/"},  // decoded after the trailing "/" was dropped
        // Percent-decoding: exactly "%" and two hexadecimal digits.
        {"qelvane://localhost/%41%42%63", "/ABc"},
        {"qelvane://localhost/%4", "/%4"},
        {"qelvane://localhost/%", "/%"},
        {"qelvane://localhost/%zz%", "/%zz%"},
        {"qelvane://localhost/%%41", "/%A"},
        {"qelvane://localhost/%4g", "/%4g"},
        {"qelvane://localhost/%2541", "/%41"},  // decoded once only
        {"qelvane://localhost/a%20b+c", "/a b+c"},
        {"qelvane://localhost/%00x", std::string_view("/\0x", 3)},
        // UTF-8: valid sequences kept, each maximal invalid part one U+FFFD.
        {"qelvane://localhost/%F0%9F%90%BE", "/\xF0\x9F\x90\xBE"},
        {"qelvane://localhost/%FF", "/\xEF\xBF\xBD"},
        {"qelvane://localhost/%C3", "/\xEF\xBF\xBD"},
        {"qelvane://localhost/%C3%28", "/\xEF\xBF\xBD("},
        {"qelvane://localhost/%C0%AF", "/\xEF\xBF\xBD\xEF\xBF\xBD"},                          // overlong
        {"qelvane://localhost/%E0%80%AF", "/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},         // overlong
        {"qelvane://localhost/%ED%A0%80", "/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},         // surrogate
        {"qelvane://localhost/%F4%90%80%80", "/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // > U+10FFFF
        {"qelvane://localhost/%F0%9F%90x", "/\xEF\xBF\xBDx"},
        {"qelvane://localhost/%E0%B8%A2%E0%B8", "/\xE0\xB8\xA2\xEF\xBF\xBD"},
        {"qelvane://localhost/%80%80", "/\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"qelvane://localhost/a\xFF" "b", "/a\xEF\xBF\xBD" "b"},  // raw invalid bytes too
        // Other origins have the empty path.
        {"https://example.com/catalog.js", "/index.html"},
        {"qelvane://localhost:1/catalog.js", "/index.html"},
        {"qelvane://localhostcatalog.js", "/index.html"},
        {"QELVANE://localhost/catalog.js", "/index.html"},
    };
    for (const auto& [uri, key] : cases) {
        EXPECT_EQ(qel::asset_key_for_request(uri), key) << "uri: " << uri;
    }
}

// A table made of the fixture's stored streams, keyed as a test wants.
class HandMadeTable : public ::testing::Test {
protected:
    std::span<const std::uint8_t> stored(std::string_view key) {
        std::span<const std::uint8_t> found;
        fixture_.iterate([&](std::string_view k, std::span<const std::uint8_t> bytes) {
            if (k == key) found = bytes;
        });
        EXPECT_FALSE(found.empty()) << key;
        return found;
    }
    const qel::AssetTable fixture_ = qel::embedded_asset_table();
};

TEST_F(HandMadeTable, NothingIsServedWithoutAPage) {
    const qel::AssetEntry entries[] = {{"/catalog.js", stored("/catalog.js")}};
    const qel::AssetTable table(entries, {});
    auto served = qel::serve_asset_request(table, "qelvane://localhost/catalog.js");
    ASSERT_TRUE(served.has_value());
    EXPECT_EQ(served->key, "/catalog.js");
    EXPECT_FALSE(qel::serve_asset_request(table, "qelvane://localhost/").has_value());
    EXPECT_FALSE(qel::serve_asset_request(table, "qelvane://localhost/other.js").has_value());
}

TEST_F(HandMadeTable, AnEntryThatDoesNotDecodeIsPassedOver) {
    const std::uint8_t broken[] = {0xFF, 0xFF, 0xFF, 0xFF};
    const std::span<const std::uint8_t> truncated = stored("/help/index.html").first(3);
    const qel::AssetEntry entries[] = {
        {"/about", broken},                     // the key itself does not decode,
        {"/about.html", stored("/about.html")},  // so its ".html" candidate is served
        {"/help.html", truncated},
        {"/help/index.html", stored("/help/index.html")},
        {"/index.html", stored("/index.html")},
    };
    const qel::AssetTable table(entries, {});
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"qelvane://localhost/about", "/about.html"},
        {"qelvane://localhost/help", "/help/index.html"},
        {"qelvane://localhost/", "/index.html"},
    };
    for (const auto& [uri, key] : cases) {
        auto served = qel::serve_asset_request(table, uri);
        ASSERT_TRUE(served.has_value()) << uri;
        EXPECT_EQ(served->key, key) << uri;
        EXPECT_EQ(served->bytes, fixture_file(key)) << uri;
    }

    const qel::AssetEntry broken_page[] = {{"/index.html", broken}};
    EXPECT_FALSE(qel::serve_asset_request(qel::AssetTable(broken_page, {}), "qelvane://localhost/").has_value());
}

}  // namespace

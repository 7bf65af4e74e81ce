// The request reader, the query decoding and the token comparison on their
// own: the rules that the wire tests cannot reach cheaply.

#include <gtest/gtest.h>

#include "lan/lan_request.h"
#include "lan/lan_token.h"

namespace qel::lan {
namespace {

using Status = LanRequestReader::Status;

// The header name has capitals and a blank before its colon, yet is found as "x-qel-token" with
// the value trimmed to "abc". Host comes twice in different case, so both lines fall on one key.
TEST(LanRequestReaderTest, BytesMayArriveOneAtATime) {
    const std::string request =
        "POST /rpc?t=x HTTP/1.1\r\nX-Qel-Token : abc \r\nHost: a\r\nhost: b\r\ncontent-length: 4\r\n\r\nbodyEXTRA";
    LanRequestReader reader;
    Status status = Status::need_more;
    // The loop stops once feed() no longer asks for more. With content-length 4 the last byte it
    // feeds is the "y" of "body", so "EXTRA" never goes in; the separate feed("more") below is
    // what tests bytes after the end.
    for (std::size_t i = 0; i < request.size() && status == Status::need_more; ++i) status = reader.feed(request.substr(i, 1));
    ASSERT_EQ(status, Status::complete);
    EXPECT_EQ(reader.feed("more"), Status::complete) << "bytes after the body are ignored";
    const LanHttpRequest r = reader.take_request();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/rpc?t=x");
    EXPECT_EQ(r.headers.at("x-qel-token"), "abc");
    EXPECT_EQ(r.headers.at("host"), "b") << "the later line wins";
    EXPECT_EQ(r.body, "body");
}

// The end of the stream may stand in for the line feed and the blank line that close a head, but
// not for body bytes: "content-length: 2" cut off there is a whole head that still lacks two
// bytes, so it is bad. A first line needs at least two words, hence "GET" fails and "GET /"
// passes.
TEST(LanRequestReaderTest, EndOfStream) {
    struct Case {
        std::string bytes;
        Status status;
    };
    const Case cases[] = {
        {"", Status::bad},
        {"GET", Status::bad},
        {"GET /", Status::complete},
        {"GET / HTTP/1.1\r\nA: 1", Status::complete},
        {"GET / HTTP/1.1\r\ncontent-length: 2\r\n\r\nx", Status::bad},
        {"GET / HTTP/1.1\r\ncontent-length: 2", Status::bad},
        {"GET\u00a0/\u2003HTTP/1.1\u0085\n", Status::complete},  // Unicode white space splits words
    };
    for (const Case& c : cases) {
        LanRequestReader reader;
        reader.feed(c.bytes);
        EXPECT_EQ(reader.finish(), c.status) << c.bytes;
    }
}

// The three bounds are small enough for short strings to cross them one at a time. In the last
// case each line has 14 bytes, within 16, and there are two lines, within 2; just the sum, 2 x 15
// with the line feeds, passes 24.
TEST(LanRequestReaderTest, LineAndHeaderBounds) {
    LanReadLimits limits;
    limits.max_line_bytes = 16;
    limits.max_header_lines = 2;
    limits.max_header_bytes = 24;
    struct Case {
        std::string bytes;
        Status status;
    };
    const Case cases[] = {
        {"GET /23456789012\r\n\r\n", Status::complete},  // 16 bytes before CR LF
        {"GET /234567890123\r\n\r\n", Status::bad},
        {"GET /234567890123", Status::bad},  // refused before its line feed comes
        {"GET /\nA: 3456789012345\n\n", Status::complete},
        {"GET /\nA: 34567890123456\n\n", Status::bad},
        {"GET /\nA: 1\nB: 2\n\n", Status::complete},
        {"GET /\nA: 1\nB: 2\nC: 3\n\n", Status::bad},  // three header lines
        {"GET /\nnocolon\nnocolon\nnocolon\n\n", Status::bad},  // skipped lines count too
        {"GET /\nA: 34567890123\nB: 34567890123\n\n", Status::bad},  // 30 header bytes
    };
    for (const Case& c : cases) {
        LanRequestReader reader(limits);
        Status status = reader.feed(c.bytes);
        // finish() is called just for input that feed() left open, so that a verdict already given
        // by feed() is the one compared.
        if (status == Status::need_more) status = reader.finish();
        EXPECT_EQ(status, c.status) << c.bytes;
    }
}

// 33554432 is the default body limit itself, so the first head is accepted and the second, one
// byte more, is refused before a body byte comes. A peer can declare the full length at no cost to
// itself, so memory has to grow with what it really sends.
TEST(LanRequestReaderTest, BodyBufferFollowsTheBytesThatArrive) {
    LanRequestReader reader;
    ASSERT_EQ(reader.feed("POST / HTTP/1.1\r\ncontent-length: 33554432\r\n\r\n0123456789"), Status::need_more);
    EXPECT_LT(reader.held_bytes(), 64u * 1024u) << "nothing is allocated at the declared length";
    LanRequestReader over;
    EXPECT_EQ(over.feed("POST / HTTP/1.1\r\ncontent-length: 33554433\r\n\r\n"), Status::bad);
}

// The callback is asked once, when the head is whole and its declared length is allowed; a length
// over the limit is refused without asking. Content-length counts raw bytes: in the first case 4
// bytes arrive, and the two that are not UTF-8 become three bytes each, giving a body of 8. An
// unwanted body is still counted to its end, so a stream that ends inside it is bad.
TEST(LanRequestReaderTest, HeadDecidesWhetherTheBodyIsKept) {
    struct Case {
        std::string bytes;
        bool wanted;
        Status status;
        std::string body;
        int decisions;  // how often the head was asked about
    };
    const Case cases[] = {
        {"POST / HTTP/1.1\r\ncontent-length: 4\r\n\r\n\xff\xfe" "ab", true, Status::complete, "\xEF\xBF\xBD\xEF\xBF\xBD" "ab", 1},
        {"POST / HTTP/1.1\r\ncontent-length: 4\r\n\r\n\xff\xfe" "abEXTRA", false, Status::complete, "", 1},
        {"POST / HTTP/1.1\r\ncontent-length: 4\r\n\r\nab", false, Status::bad, "", 1},  // the stream ends inside it
        {"POST / HTTP/1.1\r\ncontent-length: 33554433\r\n\r\n", false, Status::bad, "", 0},
        {"GET / HTTP/1.1\r\n\r\n", false, Status::complete, "", 1},
        {"GET / HTTP/1.1\r\nA: 1", false, Status::complete, "", 1},  // the head ends with the stream
    };
    for (const Case& c : cases) {
        int decisions = 0;
        LanRequestReader reader({}, [&](const LanHttpRequest& head) {
            ++decisions;
            EXPECT_TRUE(head.body.empty());
            return c.wanted;
        });
        Status status = reader.feed(c.bytes);
        if (status == Status::need_more) status = reader.finish();
        EXPECT_EQ(status, c.status) << c.bytes;
        EXPECT_EQ(decisions, c.decisions) << c.bytes;
        if (status == Status::complete) {
            EXPECT_EQ(reader.take_request().body, c.body) << c.bytes;
        }
    }
}

TEST(LanRequestReaderTest, BodyThatIsNotWantedIsNeverHeld) {
    LanRequestReader reader({}, [](const LanHttpRequest& head) { return head.headers.at("x-qel-token") == "good"; });
    ASSERT_EQ(reader.feed("POST /rpc HTTP/1.1\r\nx-qel-token: bad\r\ncontent-length: 33554432\r\n\r\n"), Status::need_more);
    const std::string chunk(1 << 20, '\xff');
    // The declared 33554432 bytes are 32 chunks of 1 MiB: 31 leave the reader asking for more and
    // the one after the loop completes the request. What is held stays small throughout, though
    // the bytes are counted.
    for (int i = 0; i < 31; ++i) {
        ASSERT_EQ(reader.feed(chunk), Status::need_more);
        ASSERT_LT(reader.held_bytes(), 64u * 1024u);
    }
    EXPECT_EQ(reader.feed(chunk), Status::complete);
    EXPECT_EQ(reader.take_request().body, "");
}

// The value is an optional single plus sign and ASCII digits that fit 64 bits. Anything else gives
// 0, the same as no header, including 2^64, which neither wraps nor stops at the largest value.
TEST(LanRequestReaderTest, DeclaredBodyLength) {
    const std::pair<const char*, std::uint64_t> cases[] = {
        {"5", 5},       {"+5", 5}, {"0005", 5}, {"-5", 0}, {"+", 0}, {"-", 0}, {"", 0}, {"5x", 0}, {"0x5", 0},
        {"5 5", 0},     {"++5", 0}, {"18446744073709551615", 18446744073709551615ull}, {"18446744073709551616", 0},
        {"\xd9\xa5", 0},  // an Arabic-Indic digit is no ASCII digit
    };
    for (const auto& [value, length] : cases)
        EXPECT_EQ(declared_body_length({{"content-length", value}}), length) << value;
    EXPECT_EQ(declared_body_length({}), 0u);
}

// Escapes are decoded in one pass, so "%2B" gives a plus that is not turned into a space again. A
// percent sign without two hex digits stays as it is and the next character is read on its own:
// "%+41" gives "%", a space and "41". The resulting bytes are then read as UTF-8, where the
// cut-off pair "%e0%b8" becomes a single replacement character.
TEST(LanQueryTest, DecodeQueryValue) {
    const std::pair<const char*, const char*> cases[] = {
        {"%41", "A"},     {"%4a%4A", "JJ"}, {"%2B", "+"},     {"+", " "},          {"a+b", "a b"},
        {"%", "%"},       {"%4", "%4"},     {"%4g+", "%4g "}, {"%+41", "% 41"},    {"%G1", "%G1"},
        {"%e0%b8%81", "ก"}, {"%ff", "\xEF\xBF\xBD"}, {"%e0%b8", "\xEF\xBF\xBD"}, {"%\xe0\xb8\x81", "%ก"},
    };
    for (const auto& [raw, decoded] : cases) EXPECT_EQ(decode_query_value(raw), decoded) << raw;
}

// The target splits at its first "?", the query at "&" and each pair at its first "=", so "t=a=b"
// keeps "a=b". The first "t" wins: the bare "t" later in the query does not empty the token "xA".
TEST(LanQueryTest, TargetAndPresentedToken) {
    EXPECT_EQ(parse_target("/m").path, "/m");
    EXPECT_EQ(parse_target("/m?").query_token, "");
    EXPECT_EQ(parse_target("/rpc?a=1&t=x%41&&t&b").query_token, "xA");
    EXPECT_EQ(parse_target("/rpc?t=a=b").query_token, "a=b");
    EXPECT_EQ(parse_target("/a?b?t=1").path, "/a");
    EXPECT_EQ(parse_target("/a?b?t=1").query_token, "");  // the key is "b?t"
    LanHttpRequest request;
    EXPECT_EQ(presented_token(request, parse_target("/?t=q")), "q");
    // An empty header counts as not sent and leaves the query's token in force; a header with a
    // value goes before the query.
    request.headers["x-qel-token"] = "";
    EXPECT_EQ(presented_token(request, parse_target("/?t=q")), "q");
    request.headers["x-qel-token"] = "h";
    EXPECT_EQ(presented_token(request, parse_target("/?t=q")), "h");
}

// A match needs the same length and the same bytes, case included. An empty or blank token matches
// nobody even when the configured one is equal to it, so a token left unset cannot let in a caller
// that presents none.
TEST(LanTokenTest, CallerKind) {
    const LanTokens tokens{"pc-token-1", "phone-token-2"};
    EXPECT_EQ(caller_kind_for("pc-token-1", tokens), CallerKind::pc);
    EXPECT_EQ(caller_kind_for("phone-token-2", tokens), CallerKind::phone);
    EXPECT_EQ(caller_kind_for("PC-TOKEN-1", tokens), std::nullopt);
    EXPECT_EQ(caller_kind_for("pc-token-", tokens), std::nullopt);
    EXPECT_EQ(caller_kind_for("", LanTokens{"", ""}), std::nullopt);
    EXPECT_EQ(caller_kind_for("\t\t\t\t\t\t\t\t", LanTokens{"\t\t\t\t\t\t\t\t", "phone-token-2"}), std::nullopt);
    EXPECT_TRUE(tokens_equal("abcdefgh", "abcdefgh"));
    EXPECT_FALSE(tokens_equal("abcdefgh", "abcdefgX"));
    EXPECT_FALSE(tokens_equal("abcdefgh", "abcdefg"));
}

}  // namespace
}  // namespace qel::lan

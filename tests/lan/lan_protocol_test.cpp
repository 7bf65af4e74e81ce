// The LAN server's protocol on the wire: exact requests in, exact replies out,
// against the real server on 127.0.0.1.

#include <gtest/gtest.h>

#include "build_config.h"
#include "lan/mobile_page.h"
#include "lan_test_support.h"

namespace qel::lan::test {
namespace {

// Each expected reply is a complete byte string, so a change in header order, spacing or JSON key
// order fails the tests just as a wrong status does.
const std::string kOk = expected_reply("200 OK", kJson, R"({"ok":true,"app":"Quelvane"})");
const std::string kNoContent = expected_reply("204 No Content", kJson, "");
const std::string kBadRequest = expected_reply("400 Bad Request", kJson, R"({"ok":false,"reason":"BAD_REQUEST"})");
const std::string kBadToken = expected_reply("401 Unauthorized", kJson, R"({"ok":false,"reason":"BAD_TOKEN"})");
const std::string kNotFound = expected_reply("404 Not Found", kJson, R"({"ok":false})");

// Rebuilds the page that a phone token gets, starting from the same template the server header
// exposes. Only the first occurrence of each placeholder is replaced, so one that appeared twice
// would stay in the expected text.
std::string page_reply() {
    std::string page(kMobilePageTemplate);
    // The count must equal the placeholder's length, 15 here and 18 below, or stray characters
    // stay behind or page text is eaten. If the placeholder is missing, find gives npos and
    // replace throws std::out_of_range. The version is spelled out, so it has to follow the
    // version the served page shows.
    page.replace(page.find("__APP_VERSION__"), 15, "0.20.0");
    page.replace(page.find("__MAKER_WEB_HOST__"), 18, build_config::kMakerWebHost);
    return expected_reply("200 OK", "text/html; charset=utf-8", page);
}
// The prefix tells an answered empty body from a reply without content: echo("") still expects the
// five bytes "echo:".
std::string echo(std::string_view body) { return expected_reply("200 OK", kJson, "echo:" + std::string(body)); }

TEST(LanProtocolTest, RepliesAreExactBytes) {
    // The byte counts the protocol promises.
    EXPECT_EQ(kNoContent.size(), 271u);
    // Twelve more than the 204 reply: the body {"ok":false} adds 12 bytes, the status text is one
    // character shorter, and the length "12" has one digit more than "0".
    EXPECT_EQ(kNotFound.size(), 283u);
    // Content-Length counts UTF-8 bytes and not characters: ten Thai code points of three bytes
    // each make 30. The offset is the 17 bytes of "HTTP/1.1 200 OK\r\n" plus the 47 bytes of the
    // line before Content-Length.
    EXPECT_EQ(expected_reply("200 OK", kJson, "สวัสดีครับ").find("Content-Length: 30\r\n"), 17u + 47u);
}

// The pc token holds both a plus and a space, so the cases can tell raw from decoded text: the
// header value is compared as it stands, while in the query "+" turns into a space and %2B into a
// plus.
TEST(LanProtocolTest, RequestsAndReplies) {
    TestServer server;
    // Without an answer from the app side, the /rpc cases would have nothing to send back.
    server.echo_requests();
    // Short enough to pass as a single header line, so that only the sum of several such lines can
    // be refused.
    const std::string big_header(8000, 'x');
    struct Case {
        std::string request;
        std::string reply;
        // Needed where the blank line or part of the promised body is absent; with the stream left
        // open the server could still expect more bytes.
        bool end_sending = false;  // the request ends with the end of the stream
    };
    // A content-length that is negative, malformed, empty or too big for 64 bits counts as zero,
    // and of two the last wins (9, then 3, reads "hey"). 33554433 is one byte over the body limit
    // and is refused from the headers alone, since no body follows. Invalid UTF-8 is refused in
    // the head but replaced in a body: \xff\xfe becomes two three-byte U+FFFD. A line may have
    // 8192 bytes without its line end: "X: " plus 8189 passes, plus 8190 does not.
    const Case cases[] = {
        // Preflight before any token; the method is compared exactly.
        {"OPTIONS /anything HTTP/1.1\r\n\r\n", kNoContent},
        {"OPTIONS /rpc HTTP/1.1\r\nx-qel-token: wrong\r\n\r\n", kNoContent},
        {"options /ping HTTP/1.1\r\n\r\n", kBadToken},
        // Tokens: header in any case, query "t", pc before phone.
        {"GET /ping HTTP/1.1\r\nx-qel-token: pc-Tok+en 01\r\n\r\n", kOk},
        {"POST /ping HTTP/1.1\r\nX-QEL-TOKEN: pc-Tok+en 01\r\n\r\n", kOk},
        {"DELETE /ping?t=phone-secret-02 HTTP/1.1\r\n\r\n", kOk},
        {"GET /ping?t=pc-Tok%2ben+01 HTTP/1.1\r\n\r\n", kOk},
        {"GET /ping?t=pc-Tok%2Ben%2001 HTTP/1.1\r\n\r\n", kOk},
        {"GET /ping?t=pc-Tok+en+01 HTTP/1.1\r\n\r\n", kBadToken},  // "+" is a space
        {"GET /ping HTTP/1.1\r\n\r\n", kBadToken},
        {"GET /ping?t=phone-secret-03 HTTP/1.1\r\n\r\n", kBadToken},
        {"GET /ping?t=PHONE-SECRET-02 HTTP/1.1\r\n\r\n", kBadToken},
        {"GET /ping?t=phone-secret-0 HTTP/1.1\r\n\r\n", kBadToken},
        {"GET /ping?t=wrong&t=phone-secret-02 HTTP/1.1\r\n\r\n", kOk},  // the last "t" wins
        {"GET /ping?t=phone-secret-02&t= HTTP/1.1\r\n\r\n", kBadToken},
        {"GET /ping?t&x=1 HTTP/1.1\r\nx-qel-token: phone-secret-02\r\n\r\n", kOk},
        {"GET /ping?%74=phone-secret-02 HTTP/1.1\r\n\r\n", kBadToken},  // keys are not decoded
        {"GET /m?t=phone-secret-02 HTTP/1.1\r\nx-qel-token:\r\n\r\n", page_reply()},  // empty header: query counts
        // Routes.
        {"GET /m HTTP/1.1\r\nx-qel-token: phone-secret-02\r\n\r\n", page_reply()},
        {"GET /m/?x=1 HTTP/1.1\r\nx-qel-token: phone-secret-02\r\n\r\n", page_reply()},
        {"GET /m HTTP/1.1\r\nx-qel-token: pc-Tok+en 01\r\n\r\n", kNotFound},
        {"POST /m HTTP/1.1\r\nx-qel-token: phone-secret-02\r\n\r\n", kNotFound},
        {"GET /m/x HTTP/1.1\r\nx-qel-token: phone-secret-02\r\n\r\n", kNotFound},
        {"GET /M HTTP/1.1\r\nx-qel-token: phone-secret-02\r\n\r\n", kNotFound},
        {"GET /rpc HTTP/1.1\r\nx-qel-token: pc-Tok+en 01\r\n\r\n", kNotFound},
        {"POST /rpc/ HTTP/1.1\r\nx-qel-token: pc-Tok+en 01\r\n\r\n", kNotFound},
        {"GET /other HTTP/1.1\r\nx-qel-token: pc-Tok+en 01\r\n\r\n", kNotFound},
        {"GET /%70ing HTTP/1.1\r\nx-qel-token: pc-Tok+en 01\r\n\r\n", kNotFound},  // paths are not decoded
        // The request line.
        {"GET\r\n\r\n", kBadRequest},
        {"", kBadRequest, true},
        {"\r\nGET /ping HTTP/1.1\r\n\r\n", kBadRequest},
        {"  GET   /ping?t=phone-secret-02   HTTP/1.1  \r\n\r\n", kOk},
        {"GET /ping?t=phone-secret-02\r\n\r\n", kOk},
        {"GET /ping?t=phone-secret-02 HTTP/1.1\n\n", kOk},
        {"GET /ping?t=phone-secret-02 HTTP/1.1\r\nHost: x", kOk, true},  // header block ends with the stream
        {"GET /ping?t=phone-secret-02 HTTP/1.1", kOk, true},
        {"GET /ping?t=phone-\xff HTTP/1.1\r\n\r\n", kBadRequest},
        {"GET /ping?t=phone-secret-02 HTTP/1.1\r\nX-A: \xc3\x28\r\n\r\n", kBadRequest},
        {"GET /ping?t=phone-secret-02 HTTP/1.1\r\nno colon here\r\n\r\n", kOk},
        // Bodies by content-length.
        {"POST /rpc HTTP/1.1\r\nx-qel-token: pc-Tok+en 01\r\ncontent-length: 5\r\n\r\nhello", echo("hello")},
        {"POST /rpc HTTP/1.1\r\nx-qel-token: pc-Tok+en 01\r\nContent-Length:  +5 \r\n\r\nhello", echo("hello")},
        {"POST /rpc HTTP/1.1\r\nx-qel-token: pc-Tok+en 01\r\ncontent-length: 9\r\ncontent-length: 3\r\n\r\nhey", echo("hey")},
        {"POST /rpc HTTP/1.1\r\nx-qel-token: pc-Tok+en 01\r\ncontent-length: -5\r\n\r\nhello", echo("")},
        {"POST /rpc HTTP/1.1\r\nx-qel-token: pc-Tok+en 01\r\ncontent-length: 5x\r\n\r\nhello", echo("")},
        {"POST /rpc HTTP/1.1\r\nx-qel-token: pc-Tok+en 01\r\ncontent-length: 0x5\r\n\r\nhello", echo("")},
        {"POST /rpc HTTP/1.1\r\nx-qel-token: pc-Tok+en 01\r\ncontent-length:\r\n\r\nhello", echo("")},
        {"POST /rpc HTTP/1.1\r\nx-qel-token: pc-Tok+en 01\r\ncontent-length: 99999999999999999999\r\n\r\n", echo("")},
        {"POST /rpc HTTP/1.1\r\nx-qel-token: pc-Tok+en 01\r\ncontent-length: 4\r\n\r\n\xff\xfe" "ab", echo("\xEF\xBF\xBD\xEF\xBF\xBD" "ab")},
        {"POST /rpc HTTP/1.1\r\nx-qel-token: pc-Tok+en 01\r\ncontent-length: 10\r\n\r\nshort", kBadRequest, true},
        {"POST /rpc HTTP/1.1\r\nx-qel-token: pc-Tok+en 01\r\ncontent-length: 33554433\r\n\r\n", kBadRequest},
        {"POST /rpc HTTP/1.1\r\nx-qel-token: wrong-token!\r\ncontent-length: 5\r\n\r\nhello", kBadToken},
        // Bounds on what an unauthenticated peer can make the server hold.
        {"GET /" + std::string(8200, 'a') + " HTTP/1.1\r\n\r\n", kBadRequest},
        {"GET /ping?t=phone-secret-02 HTTP/1.1\r\nX: " + std::string(8189, 'a') + "\r\n\r\n", kOk},
        {"GET /ping?t=phone-secret-02 HTTP/1.1\r\nX: " + std::string(8190, 'a') + "\r\n\r\n", kBadRequest},
        {"GET /ping?t=phone-secret-02 HTTP/1.1\r\n" + [] {
             // X-0 to X-99 are exactly 100 header lines, the most that is accepted. The token
             // travels in the query so that it adds no line to the count.
             std::string lines;
             for (int i = 0; i < 100; ++i) lines += "X-" + std::to_string(i) + ": 1\r\n";
             return lines;
         }() + "\r\n", kOk},
        {"GET /ping?t=phone-secret-02 HTTP/1.1\r\n" + [] {
             std::string lines;
             // One line over the limit, X-100, turns the same request into a 400.
             for (int i = 0; i < 101; ++i) lines += "X-" + std::to_string(i) + ": 1\r\n";
             return lines;
         }() + "\r\n", kBadRequest},
        {"GET /ping?t=phone-secret-02 HTTP/1.1\r\n" + [&] {
             // Nine lines of 8007 bytes, 72063 in all. Each keeps within the line limit and nine
             // is far below 100 lines, so the refusal can only come from a bound on the headers'
             // total size.
             std::string lines;
             for (int i = 0; i < 9; ++i) lines += "X-" + std::to_string(i) + ": " + big_header + "\r\n";
             return lines;
         }() + "\r\n", kBadRequest},
    };
    // EXPECT and not ASSERT, so one wrong reply doesn't hide the cases after it. The message cuts
    // the request to 120 bytes because some run to many thousands.
    for (const Case& c : cases) {
        EXPECT_EQ(round_trip(server.port, c.request, c.end_sending), c.reply) << "request: " << c.request.substr(0, 120);
    }
}

// The accepted side of the body bound: exactly 32 MiB passes, where the table above has one byte
// more refused. It goes to /ping, so the reply stays small.
TEST(LanProtocolTest, BodyAtTheLimitIsRead) {
    TestServer server;
    const std::string body(33'554'432, 'b');
    EXPECT_EQ(round_trip(server.port, "POST /ping HTTP/1.1\r\nx-qel-token: pc-Tok+en 01\r\ncontent-length: 33554432\r\n\r\n" + body),
              kOk);
}

TEST(LanProtocolTest, RpcEventCarriesBodyIdAndKind) {
    TestServer server;
    server.echo_requests();
    // The line break and the three-byte Thai letter show that the body reaches the event as text,
    // neither parsed nor reformatted.
    const std::string body = "{\"op\":\"m.view\",\n\"q\":\"\xe0\xb8\x81\"}";
    EXPECT_EQ(round_trip(server.port, "POST /rpc?t=phone-secret-02 HTTP/1.1\r\ncontent-length: " +
                                        std::to_string(body.size()) + "\r\n\r\n" + body),
              echo(body));
    // With no content-length the body is empty, yet the request still raises an event.
    EXPECT_EQ(round_trip(server.port, "POST /rpc HTTP/1.1\r\nx-qel-token: pc-Tok+en 01\r\n\r\n"), echo(""));
    EXPECT_EQ(server.app->event_name(0), "lan://request");
    // nlohmann::json sorts object keys, hence body, id, kind. dump() escapes the quotes and the
    // line break but leaves the Thai letter as UTF-8. Ids start at 1 on a fresh server and rise by
    // one per event.
    EXPECT_EQ(server.app->event(0).dump(), R"({"body":"{\"op\":\"m.view\",\n\"q\":\"ก\"}","id":1,"kind":"phone"})");
    EXPECT_EQ(server.app->event(1).dump(), R"({"body":"","id":2,"kind":"pc"})");
    // Other routes take no id.
    EXPECT_EQ(round_trip(server.port, "GET /ping?t=phone-secret-02 HTTP/1.1\r\n\r\n"), kOk);
    EXPECT_EQ(server.app->event_count(), 2u);
}

TEST(LanProtocolTest, AnswerTextIsSentUnchanged) {
    TestServer server;
    const std::string answers[] = {"", "not json", R"({"ok":true,"name":"สมชาย"})"};
    // Advanced by the callback, once per event. The loop waits for each reply before its next
    // request, so event and answer stay in step; a fourth event would read past the array.
    std::size_t next = 0;
    server.app->on_event = [&](const nlohmann::json& e) {
        (void)lan_respond(server.state, e["id"].get<std::uint64_t>(), answers[next++]);
    };
    for (const std::string& answer : answers)
        EXPECT_EQ(round_trip(server.port, "POST /rpc?t=phone-secret-02 HTTP/1.1\r\n\r\n"),
                  expected_reply("200 OK", kJson, answer));
}

TEST(LanProtocolTest, SameTextForBothTokensMeansPc) {
    // The page goes to phone tokens only, so 404 shows two things at once: the token was accepted,
    // as 401 would mean otherwise, and it was taken as the pc's.
    TestServer server(test_options(), "same-token-123", std::string("same-token-123"));
    EXPECT_EQ(round_trip(server.port, "GET /m?t=same-token-123 HTTP/1.1\r\n\r\n"), kNotFound);
}

TEST(LanProtocolTest, OnlyTokensOfEightBytesAfterTrimmingTakePart) {
    // The start's rule needs one good token; the other may be short or blank,
    // and then presenting it exactly opens nothing.
    {
        // Eight bytes as given but none after trimming, so this token takes no part.
        TestServer server(test_options(), "        ", std::string("phone-secret-02"));
        EXPECT_EQ(round_trip(server.port, "GET /ping HTTP/1.1\r\nx-qel-token: %20\r\n\r\n"), kBadToken);
        // Decodes to exactly the eight stored blanks and is still refused.
        EXPECT_EQ(round_trip(server.port, "GET /ping?t=%20%20%20%20%20%20%20%20 HTTP/1.1\r\n\r\n"), kBadToken);
        EXPECT_EQ(round_trip(server.port, "GET /ping?t=phone-secret-02 HTTP/1.1\r\n\r\n"), kOk);
    }
    {
        TestServer server(test_options(), "pc-secret-01", std::string("  abc   "));
        // Decodes to the stored text, eight bytes long with its blanks but only three without
        // them.
        EXPECT_EQ(round_trip(server.port, "GET /m?t=++abc+++ HTTP/1.1\r\n\r\n"), kBadToken);
    }
    {
        // Seven bytes, one short of the minimum.
        TestServer server(test_options(), "pc-secret-01", std::string("1234567"));
        EXPECT_EQ(round_trip(server.port, "GET /ping?t=1234567 HTTP/1.1\r\n\r\n"), kBadToken);
    }
    {
        // A token with blanks around it is stored and compared as given.
        TestServer server(test_options(), " pc-secret-01", std::nullopt);
        // The "+" decodes to the leading blank. Trimming serves only to measure the length; the
        // comparison uses the full text.
        EXPECT_EQ(round_trip(server.port, "GET /ping?t=+pc-secret-01 HTTP/1.1\r\n\r\n"), kOk);
        EXPECT_EQ(round_trip(server.port, "GET /ping?t=pc-secret-01 HTTP/1.1\r\n\r\n"), kBadToken);
    }
}

TEST(LanProtocolTest, EventThatCannotBeSentIs500) {
    TestServer server;
    // Makes the app side turn the event down, so no answer can ever come for this request.
    server.app->refuse = true;
    EXPECT_EQ(round_trip(server.port, "POST /rpc?t=phone-secret-02 HTTP/1.1\r\n\r\n"),
              expected_reply("500 Internal Server Error", kJson, R"({"ok":false})"));
    // The failed request must also give up its id, or it would stay counted as awaited after its
    // reply went out.
    EXPECT_EQ(server.state.pending->awaited_ids(), 0u);
}

}  // namespace
}  // namespace qel::lan::test

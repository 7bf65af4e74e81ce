#include "lan/lan_connection.h"

#include <array>
#include <optional>

#include <nlohmann/json.hpp>

#include "lan/lan_reply.h"
#include "lan/lan_request.h"
#include "lan/mobile_page.h"
#include "platform/free_memory.h"

namespace qel::lan {
namespace {

using Clock = std::chrono::steady_clock;

// A body at least this large is followed by giving the freed memory back.
constexpr std::size_t kLargeBodyBytes = 1 << 20;

// Reads the one request within the limits: each receive waits at most the
// receive time-out, the head must arrive before the head deadline and the
// whole request before the request deadline. `head_done` is called once the
// head is whole and says whether the body is to be kept. Nothing when the
// request cannot be read.
std::optional<LanHttpRequest> read_request(platform::NativeSocket fd, const LanServerOptions& options, BodyWanted head_done) {
    bool head_whole = false;
    LanRequestReader reader(options.read_limits, [&](const LanHttpRequest& head) {
        head_whole = true;
        return head_done(head);
    });
    const auto began = Clock::now();
    const auto request_deadline = began + options.request_deadline;
    const auto head_deadline = std::min(request_deadline, began + options.head_deadline);
    // Large enough that a body which is only dropped costs few receives.
    std::array<char, 65536> buffer;
    auto status = LanRequestReader::Status::need_more;
    while (status == LanRequestReader::Status::need_more) {
        const auto deadline = head_whole ? request_deadline : head_deadline;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        const auto received = platform::receive_some(fd, buffer.data(), buffer.size(), std::min(options.receive_timeout, left));
        if (!received) return std::nullopt;
        status = *received == 0 ? reader.finish() : reader.feed(std::string_view(buffer.data(), *received));
    }
    if (status != LanRequestReader::Status::complete) return std::nullopt;
    return reader.take_request();
}

ReplyLimits reply_limits(const LanServerOptions& options) {
    return {options.send_timeout, options.reply_deadline, options.reply_floor_rate};
}

bool emit_request(AppHandle* app, std::string body, std::uint64_t id, CallerKind kind) {
    if (!app) return false;
    try {
        // Members in name order: body, id, kind.
        const nlohmann::json payload = {
            {"body", std::move(body)}, {"id", id}, {"kind", std::string(caller_kind_text(kind))}};
        return app->emit(std::string(kRequestEvent), payload).has_value();
    } catch (...) {
        return false;
    }
}

// Hands the body to the front end and replies with its answer. False when a
// reply was given up.
bool bridge(const LanServerContext& server, platform::NativeSocket fd, std::string body, CallerKind kind) {
    const ReplyLimits limits = reply_limits(*server.options);
    const std::uint64_t id = take_request_id(*server.nextRequestId);
    const bool large_body = body.size() >= kLargeBodyBytes;
    PendingReplies::Result result;
    {
        // The id is awaited before the event leaves, so even an answer that
        // comes back at once is kept for this request.
        auto ticket = server.pending->expect(server.start, id);
        if (!ticket) return write_http_reply(fd, limits, kBridgeFailedReply);
        const bool emitted = emit_request(server.app.get(), std::move(body), id, kind);
        // The body and its event are gone by now; their pages need not stay
        // resident while the answer is awaited.
        if (large_body) platform::give_free_memory_back();
        if (!emitted) return write_http_reply(fd, limits, kBridgeFailedReply);
        result = ticket->await(Clock::now() + server.options->answer_wait);
    }  // no longer awaited: a late answer for this id is dropped
    switch (result.outcome) {
        case PendingReplies::Outcome::answered:
            return write_http_reply(fd, limits, "200 OK", kJsonType, result.answer);
        case PendingReplies::Outcome::timed_out:
        case PendingReplies::Outcome::superseded:
            return write_http_reply(fd, limits, kHostTimeoutReply);
        case PendingReplies::Outcome::broken_before_first_take:
            return write_http_reply(fd, limits, kBridgeFailedReply);
        case PendingReplies::Outcome::broken_after_wait:
            return true;  // closed without a reply
    }
    return true;
}

// What the head of a request decides before its body is read: a reply of
// its own (a preflight, a bad token), or the route and the caller's kind.
struct HeadDecision {
    std::optional<LanReply> reply;
    LanRoute route = LanRoute::not_found;
    CallerKind kind = CallerKind::pc;
};

HeadDecision decide_from_head(const LanHttpRequest& head, const LanTokens& tokens) {
    // Browsers ask before they send the token.
    if (head.method == "OPTIONS") return {kPreflightReply};
    const LanTarget target = parse_target(head.target);
    const auto kind = caller_kind_for(presented_token(head, target), tokens);
    if (!kind) return {kBadTokenReply};
    return {std::nullopt, choose_route(head.method, target.path, *kind), *kind};
}

// Reads the request and replies to it. False when the reply was given up.
bool serve(const LanServerContext& server, LiveConnections::Slot& slot) {
    const platform::NativeSocket fd = slot.socket().get();
    const ReplyLimits limits = reply_limits(*server.options);
    std::optional<HeadDecision> decision;
    bool given_up = false;
    // Only a request to the bridge keeps its body: any other body, above all
    // one without a good token, is read to its end and dropped as it arrives.
    auto request = read_request(fd, *server.options, [&](const LanHttpRequest& head) {
        // From here on the connection keeps its place.
        given_up = !slot.head_complete();
        decision = decide_from_head(head, server.tokens);
        return !given_up && !decision->reply && decision->route == LanRoute::rpc;
    });
    if (given_up) return true;  // its place went to a newcomer; it is shut already
    if (!request || !decision) return write_http_reply(fd, limits, kBadRequestReply);
    if (decision->reply) return write_http_reply(fd, limits, *decision->reply);
    switch (decision->route) {
        case LanRoute::phone_page: return write_http_reply(fd, limits, "200 OK", kHtmlType, mobile_page());
        case LanRoute::ping: return write_http_reply(fd, limits, kPingReply);
        case LanRoute::rpc: return bridge(server, fd, std::move(request->body), decision->kind);
        case LanRoute::not_found: return write_http_reply(fd, limits, kNotFoundReply);
    }
    return true;
}

}  // namespace

LanRoute choose_route(std::string_view method, std::string_view path, CallerKind kind) {
    if (path == "/m" || path == "/m/")
        return method == "GET" && kind == CallerKind::phone ? LanRoute::phone_page : LanRoute::not_found;
    if (path == "/rpc") return method == "POST" ? LanRoute::rpc : LanRoute::not_found;
    if (path == "/ping") return LanRoute::ping;
    return LanRoute::not_found;
}

// How long a connection whose reply is written still reads what its peer
// sends before it is closed.
constexpr std::chrono::milliseconds kLinger{250};

void handle_lan_connection(const LanServerContext& server, LiveConnections::Slot slot) noexcept {
    try {
        if (!serve(server, slot)) {
            // A peer past its reply's limits is dropped at once, with what is
            // still unsent: a polite close would leave the kernel holding it
            // for the peer for minutes.
            abort_connection(slot.socket());
            return;
        }
        slot.reply_sent();
        finish_connection(slot.socket(), kLinger);
    } catch (...) {
        // A failure ends its connection only.
    }
}

}  // namespace qel::lan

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
// receive time-out, and the whole request must arrive before the request
// deadline. Nothing when it cannot be read.
std::optional<LanHttpRequest> read_request(platform::NativeSocket fd, const LanServerOptions& options, BodyWanted body_wanted) {
    LanRequestReader reader(options.read_limits, std::move(body_wanted));
    const auto deadline = Clock::now() + options.request_deadline;
    // Large enough that a body which is only dropped costs few receives.
    std::array<char, 65536> buffer;
    auto status = LanRequestReader::Status::need_more;
    while (status == LanRequestReader::Status::need_more) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        const auto received = platform::receive_some(fd, buffer.data(), buffer.size(), std::min(options.receive_timeout, left));
        if (!received) return std::nullopt;
        status = *received == 0 ? reader.finish() : reader.feed(std::string_view(buffer.data(), *received));
    }
    if (status != LanRequestReader::Status::complete) return std::nullopt;
    return reader.take_request();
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

// Hands the body to the front end and replies with its answer.
void bridge(ConnectionTask& task, std::string body, CallerKind kind) {
    const platform::NativeSocket fd = task.socket.get();
    const std::uint64_t id = take_request_id(*task.nextRequestId);
    const bool large_body = body.size() >= kLargeBodyBytes;
    PendingReplies::Result result;
    {
        // The id is awaited before the event leaves, so even an answer that
        // comes back at once is kept for this request.
        auto ticket = task.pending->expect(task.start, id);
        if (!ticket) return write_http_reply(fd, kBridgeFailedReply);
        const bool emitted = emit_request(task.app.get(), std::move(body), id, kind);
        // The body and its event are gone by now; their pages need not stay
        // resident while the answer is awaited.
        if (large_body) platform::give_free_memory_back();
        if (!emitted) return write_http_reply(fd, kBridgeFailedReply);
        result = ticket->await(Clock::now() + task.options->answer_wait);
    }  // no longer awaited: a late answer for this id is dropped
    switch (result.outcome) {
        case PendingReplies::Outcome::answered:
            return write_http_reply(fd, "200 OK", kJsonType, result.answer);
        case PendingReplies::Outcome::timed_out:
        case PendingReplies::Outcome::superseded:
            return write_http_reply(fd, kHostTimeoutReply);
        case PendingReplies::Outcome::broken_before_first_take:
            return write_http_reply(fd, kBridgeFailedReply);
        case PendingReplies::Outcome::broken_after_wait:
            return;  // closed without a reply
    }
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

void serve(ConnectionTask& task) {
    const platform::NativeSocket fd = task.socket.get();
    // A peer that stops reading its reply gives its place back.
    set_send_timeout(task.socket, task.options->send_timeout);
    std::optional<HeadDecision> decision;
    std::optional<LanHttpRequest> request;
    {
        // Read through a second descriptor of the connection, released before
        // any reply is written. Only a request to the bridge keeps its body:
        // any other body, above all one without a good token, is read to its
        // end and dropped as it arrives.
        auto reading = duplicate_socket(task.socket);
        if (!reading) return write_http_reply(fd, kBadRequestReply);
        request = read_request(reading->get(), *task.options, [&](const LanHttpRequest& head) {
            decision = decide_from_head(head, task.tokens);
            return !decision->reply && decision->route == LanRoute::rpc;
        });
    }
    if (!request || !decision) return write_http_reply(fd, kBadRequestReply);
    if (decision->reply) return write_http_reply(fd, *decision->reply);
    switch (decision->route) {
        case LanRoute::phone_page: return write_http_reply(fd, "200 OK", kHtmlType, mobile_page());
        case LanRoute::ping: return write_http_reply(fd, kPingReply);
        case LanRoute::rpc: return bridge(task, std::move(request->body), decision->kind);
        case LanRoute::not_found: return write_http_reply(fd, kNotFoundReply);
    }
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

void handle_lan_connection(ConnectionTask task) noexcept {
    try {
        serve(task);
        finish_connection(task.socket, kLinger);
    } catch (...) {
        // A thread's failure ends its connection only.
    }
}

}  // namespace qel::lan

/*
 * Starts, stops and reports on the LAN server, and takes in the front end's answers. A start opens
 * the listener, records it in the shared state and hands an accept task to a thread of its own; a
 * stop clears the flags and then shuts the listener to wake that thread. The state and the task
 * share the listener, the accepting flag, the hit records and the pending replies, which is how a
 * stop, a status query or an answer reaches work on other threads.
 */
#include "lan/lan_server.h"

#include <system_error>
#include <thread>

#include "lan/lan_accept_loop.h"
#include "lan/lan_clock.h"
#include "platform/lan_socket.h"
#include "platform/free_memory.h"
#include "platform/os_error_text.h"
#include "support/utf8_text.h"

namespace qel {
namespace {

std::unexpected<CommandError> failure(std::string text) { return std::unexpected(CommandError{std::move(text)}); }

}  // namespace

namespace lan {

// The thread is never joined, so the body must own or share whatever it uses. Only a failure to
// create the thread is reported here, not what the body does later.
std::expected<void, std::string> start_detached_thread(std::move_only_function<void()> body) {
    try {
        std::thread(std::move(body)).detach();
        return {};
    } catch (const std::system_error& e) {
        return std::unexpected(platform::os_error_text(e.code().value()));
    }
}

}  // namespace lan

CommandResult<std::uint16_t> lan_start(std::shared_ptr<AppHandle> app, LanState& state, std::uint16_t port,
                                       std::string token, std::optional<std::string> phone_token,
                                       const lan::LanServerOptions& options) {
    // Starting a running server changes nothing: the new port and tokens are ignored and the port
    // already in use is returned.
    if (state.running.load()) {
        auto stored = state.port.lock();
        if (!stored) return failure(std::string(kStateLocked));
        return **stored;
    }
    std::string phone = std::move(phone_token).value_or(std::string());
    // One token of sufficient length is enough; the start is refused only when both are too short.
    // A missing phone token counts as empty text.
    if (trim_white_space(token).size() < lan::kShortestToken &&
        trim_white_space(phone).size() < lan::kShortestToken)
        return failure(std::string(kTokensTooShort));

    // Bodies and answers of megabytes come and go with the requests of the
    // LAN; their memory must not stay with the process once they are gone.
    platform::give_large_blocks_back_when_freed(lan::kLargeBlockBytes);

    auto listener = platform::listen_on_all_ipv4(port, lan::kListenBacklog);
    if (!listener)
        return failure("เปิดพอร์ต " + std::to_string(port) + " ไม่ได้: " + platform::os_error_text(listener.error().error));
    // The port is read back from the listener because a request for port 0 lets the system choose
    // one.
    auto bound = platform::bound_port(*listener);
    if (!bound) return failure(platform::os_error_text(bound.error().error));
    {
        // Comes before the flags and the listener are recorded, so a failure here leaves the
        // server stopped.
        auto stored = state.port.lock();
        if (!stored) return failure(std::string(kStateLocked));  // the listener closes on the way out
        **stored = *bound;
    }

    auto shared_listener = std::make_shared<platform::SocketHandle>(std::move(*listener));
    // Each start gets its own flag. An accept loop of an earlier start that is still leaving keeps
    // its old one, which this start cannot set to true again.
    auto accepting = std::make_shared<std::atomic<bool>>(false);
    const std::uint64_t start = state.pending->begin_start();
    state.accepting = accepting;
    state.listener = shared_listener;
    state.running.store(true);
    // Set before the thread is started, so that the loop cannot find it still false.
    accepting->store(true);

    // The hit records are the ones lan_status reads, and the pending replies the ones lan_respond
    // fills. The options are copied, so the caller's object need not outlive this call.
    lan::AcceptTask task{shared_listener,
                         accepting,
                         state.remoteHits,
                         state.lastRemoteMs,
                         state.lastRemotePeer,
                         lan::LanServerContext{std::move(app),
                                               lan::LanTokens{std::move(token), std::move(phone)},
                                               make_request_id_counter(),
                                               state.pending,
                                               start,
                                               std::make_shared<const lan::LanServerOptions>(options)}};
    auto started = options.start_thread(lan::lan_accept_loop(std::move(task)));
    if (!started) {
        // The task was released unrun; with the record's reference gone the
        // listener closes, and the server is stopped again.
        state.running.store(false);
        accepting->store(false);
        state.listener.reset();
        return failure(started.error());
    }
    return *bound;
}

CommandResult<void> lan_stop(LanState& state) {
    if (!state.running.load()) return {};
    state.running.store(false);
    // Cleared before the listener is shut, so that the accept thread finds it false once it is
    // woken.
    state.accepting->store(false);
    // The accept thread leaves at once and the port refuses connections,
    // whatever becomes of the wake-up connection below.
    if (auto listener = std::exchange(state.listener, nullptr)) platform::shut_down_listener(*listener);
    std::uint16_t port = 0;
    {
        auto stored = state.port.lock();
        if (!stored) return failure(std::string(kStateLocked));
        // Copied out so that the lock is released before the connection below is attempted.
        port = **stored;
    }
    if (port != 0) platform::touch_loopback_port(port, lan::kWakeConnectionLimit);
    return {};
}

// The values are read one after another, not as one snapshot, so a request arriving meanwhile may
// show in some of them only. The port keeps its last value after a stop; "running" tells whether
// it is in use.
CommandResult<nlohmann::json> lan_status(LanState& state) {
    std::string peer;
    if (auto stored = state.lastRemotePeer->lock()) peer = **stored;  // broken: reported empty
    // Object members are kept in name order, whatever the order of filling.
    nlohmann::json status = nlohmann::json::object();
    status["running"] = state.running.load();
    {
        auto stored = state.port.lock();
        if (!stored) return failure(std::string(kStateLocked));
        status["port"] = **stored;
    }
    status["remoteHits"] = state.remoteHits->load();
    status["lastRemoteMs"] = state.lastRemoteMs->load();
    status["lastRemotePeer"] = std::move(peer);
    status["nowMs"] = lan::unix_time_ms();
    return status;
}

// Called for the front end with the id of the request it answers. The body is moved into the
// pending replies that the connections share, and false from there is reported as a locked state.
CommandResult<void> lan_respond(LanState& state, std::uint64_t id, std::string body) {
    if (!state.pending->put(id, std::move(body))) return failure(std::string(kStateLocked));
    return {};
}

}  // namespace qel

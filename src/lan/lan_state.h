#pragma once
// The LAN server's shared state: one record for the whole run, shared by the
// LAN commands, the accept thread and the connection threads. The parts that
// a running server's threads need sit in blocks of their own, so those threads
// hold them without borrowing the record. No code holds two of the three
// locks (port, last peer, reply table) at once.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>

#include "support/guarded.h"

namespace qel {

inline constexpr std::string_view kStateLocked = "state locked";

// The front end's answers on their way to the connection threads that wait
// for them. Only answers for requests that are being waited for are kept, so
// an answer that comes too late, or for an id nobody asked about, cannot pile
// up or be handed to a later request that happens to get the same id.
class PendingReplies {
public:
    enum class Outcome {
        answered,
        timed_out,
        broken_before_first_take,  // the table's lock was found broken before looking
        broken_after_wait,         // ... or after a wait
    };
    struct Result {
        Outcome outcome;
        std::string answer;  // set when answered
    };

    // A connection thread's claim on one request id, made before the request
    // is handed to the front end so that even an immediate answer is kept.
    // Giving it up discards an answer that was not taken.
    class Ticket {
    public:
        Ticket(Ticket&& other) noexcept;
        Ticket& operator=(Ticket&&) = delete;
        ~Ticket();
        std::uint64_t id() const { return id_; }
        // Takes this id's answer, waiting until `deadline` at most. Every
        // wake-up leads back to looking, so the wait ends only with this id's
        // own answer, at the deadline, or on a broken lock.
        Result await(std::chrono::steady_clock::time_point deadline);

    private:
        friend class PendingReplies;
        Ticket(PendingReplies& table, std::uint64_t id) : table_(&table), id_(id) {}
        PendingReplies* table_;
        std::uint64_t id_;
    };

    // Nothing when the table's lock is broken.
    std::optional<Ticket> expect(std::uint64_t id);

    // Stores `text` as the answer for `id`, replacing an earlier one, and wakes
    // every waiter. False only when the table's lock is broken.
    bool put(std::uint64_t id, std::string text);

    // Answers stored and not yet taken (for tests and diagnostics).
    std::size_t stored_answers();

private:
    struct Table {
        std::unordered_map<std::uint64_t, std::string> answers;
        std::unordered_map<std::uint64_t, unsigned> awaited;  // id -> number of tickets
    };
    void release(std::uint64_t id);

    Guarded<Table> table_;
    std::condition_variable wake_;

    friend class PendingRepliesTestAccess;
};

using RequestIdCounter = std::shared_ptr<std::atomic<std::uint64_t>>;

// Each start of the server counts its request ids from 1.
RequestIdCounter make_request_id_counter();
std::uint64_t take_request_id(std::atomic<std::uint64_t>& counter);

struct LanState {
    std::shared_ptr<std::atomic<bool>> accepting = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<PendingReplies> pending = std::make_shared<PendingReplies>();
    std::shared_ptr<std::atomic<std::uint64_t>> remoteHits = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::shared_ptr<std::atomic<std::uint64_t>> lastRemoteMs = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::shared_ptr<Guarded<std::string>> lastRemotePeer = std::make_shared<Guarded<std::string>>();
    Guarded<std::uint16_t> port{0};
    std::atomic<bool> running{false};

    LanState() = default;
    LanState(const LanState&) = delete;
    LanState& operator=(const LanState&) = delete;
    // Gives up the shared blocks in field order.
    ~LanState();
};

// The identity under which the record is kept in the shell's state store.
std::type_index lan_state_type_id();

}  // namespace qel

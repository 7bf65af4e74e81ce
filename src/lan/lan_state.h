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
//
// Request ids start again at 1 with every start of the server, while threads
// of an earlier start may still wait. The front end names a request by its id
// alone, so an answer always belongs to the current start: a waiter of an
// earlier start can no longer be answered and gives up as soon as a new start
// begins.
class PendingReplies {
public:
    enum class Outcome {
        answered,
        timed_out,
        superseded,                // a later start began: this request can get no answer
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
        Ticket(PendingReplies& table, std::uint64_t start, std::uint64_t id) : table_(&table), start_(start), id_(id) {}
        PendingReplies* table_;
        std::uint64_t start_;
        std::uint64_t id_;
    };

    // Begins a new start of the server and returns its number: answers go to
    // its requests from now on, and waiters of earlier starts are woken to
    // give up.
    std::uint64_t begin_start();

    // Registers request `id` of start `start` as awaited. Nothing when the
    // table's lock is broken.
    std::optional<Ticket> expect(std::uint64_t start, std::uint64_t id);

    // Stores `text` as the answer for `id` of the current start, replacing an
    // earlier one, and wakes every waiter; an answer for an id that no request
    // of the current start awaits is dropped. False only when the table's lock
    // is broken.
    bool put(std::uint64_t id, std::string text);

    // Answers stored and not yet taken, and ids awaited (for tests).
    std::size_t stored_answers();
    std::size_t awaited_ids();

private:
    struct Key {
        std::uint64_t start;
        std::uint64_t id;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept {
            return std::hash<std::uint64_t>()(key.id * 0x9E3779B97F4A7C15ull ^ key.start);
        }
    };
    struct Table {
        std::unordered_map<Key, std::string, KeyHash> answers;
        std::unordered_map<Key, unsigned, KeyHash> awaited;  // -> number of tickets
    };
    void release(Key key);

    Guarded<Table> table_;
    std::condition_variable wake_;
    // Changed while the table's lock is held (when it can be had), read by
    // waiters under it.
    std::atomic<std::uint64_t> current_start_{0};

    friend class PendingRepliesTestAccess;
};

using RequestIdCounter = std::shared_ptr<std::atomic<std::uint64_t>>;

// Each start of the server counts its request ids from 1.
RequestIdCounter make_request_id_counter();
std::uint64_t take_request_id(std::atomic<std::uint64_t>& counter);

namespace platform {
class SocketHandle;
}
namespace lan {
using SocketHandle = platform::SocketHandle;
}

struct LanState {
    // The accepting flag of the current start. Each start gets a flag of its
    // own, so a start that follows a stop quickly cannot set the flag of the
    // earlier accept thread again and leave it serving its old tokens.
    std::shared_ptr<std::atomic<bool>> accepting = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<PendingReplies> pending = std::make_shared<PendingReplies>();
    std::shared_ptr<std::atomic<std::uint64_t>> remoteHits = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::shared_ptr<std::atomic<std::uint64_t>> lastRemoteMs = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::shared_ptr<Guarded<std::string>> lastRemotePeer = std::make_shared<Guarded<std::string>>();
    Guarded<std::uint16_t> port{0};
    std::atomic<bool> running{false};
    // The current start's listener, shared with its accept thread, so that a
    // stop can shut it down: the accept thread then leaves at once and the
    // port refuses connections. Like `accepting`, touched only by the LAN
    // commands, which run one at a time on the UI thread.
    std::shared_ptr<lan::SocketHandle> listener;

    LanState() = default;
    LanState(const LanState&) = delete;
    LanState& operator=(const LanState&) = delete;
    // Gives up the shared blocks in field order.
    ~LanState();
};

// The identity under which the record is kept in the shell's state store.
std::type_index lan_state_type_id();

}  // namespace qel

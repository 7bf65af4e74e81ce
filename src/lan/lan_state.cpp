/*
 * Carries the front end's answers to the connection threads that wait for them, keyed by start
 * number and request id. A thread claims its id with expect, waits in await and gives up the claim
 * when its ticket is destroyed. In between, put stores the answer and wakes the waiters, while
 * begin_start moves the current number on and so cuts off earlier tickets.
 */
#include "lan/lan_state.h"

namespace qel {

std::uint64_t PendingReplies::begin_start() {
    auto table = table_.lock();
    const std::uint64_t start = current_start_.fetch_add(1) + 1;
    // Waiters of earlier starts look again, find themselves superseded and
    // give up. Answers stored for them go with their tickets.
    if (table) wake_.notify_all();
    return start;
}

std::optional<PendingReplies::Ticket> PendingReplies::expect(std::uint64_t start, std::uint64_t id) {
    auto table = table_.lock();
    if (!table) return std::nullopt;
    ++(*table)->awaited[Key{start, id}];
    return Ticket(*this, start, id);
}

bool PendingReplies::put(std::uint64_t id, std::string text) {
    auto table = table_.lock();
    if (!table) return false;
    // The key takes the current start, so after a second start an answer for id 1 goes to {2, 1},
    // and a thread still waiting on {1, 1} cannot receive it.
    const Key key{current_start_.load(), id};
    if ((*table)->awaited.contains(key)) (*table)->answers[key] = std::move(text);
    // Broadcast while holding the lock: no waiter can miss it between its
    // look and its wait.
    wake_.notify_all();
    return true;
}

std::size_t PendingReplies::stored_answers() {
    auto table = table_.lock();
    return table ? (*table)->answers.size() : 0;
}

std::size_t PendingReplies::awaited_ids() {
    auto table = table_.lock();
    return table ? (*table)->awaited.size() : 0;
}

void PendingReplies::release(Key key) {
    auto table = table_.lock();
    if (!table) return;
    auto it = (*table)->awaited.find(key);
    if (it == (*table)->awaited.end()) return;
    // Tickets for one key are counted: with two of them, the first release leaves 1 and keeps the
    // entry, the second reaches 0 and drops it with any untaken answer.
    if (--it->second == 0) {
        (*table)->awaited.erase(it);
        (*table)->answers.erase(key);
    }
}

// The moved-from ticket holds null, so its destructor releases nothing and the claim is counted
// down once.
PendingReplies::Ticket::Ticket(Ticket&& other) noexcept
    : table_(std::exchange(other.table_, nullptr)), start_(other.start_), id_(other.id_) {}

PendingReplies::Ticket::~Ticket() {
    if (table_) table_->release(Key{start_, id_});
}

PendingReplies::Result PendingReplies::Ticket::await(std::chrono::steady_clock::time_point deadline) {
    auto table = table_->table_.lock();
    if (!table) return {Outcome::broken_before_first_take, {}};
    while (true) {
        auto& answers = (*table)->answers;
        // Looked for before the start and the deadline are checked, so an answer already stored is
        // still taken when time has run out.
        if (auto it = answers.find(Key{start_, id_}); it != answers.end()) {
            std::string answer = std::move(it->second);
            answers.erase(it);
            return {Outcome::answered, std::move(answer)};
        }
        if (table_->current_start_.load() != start_) return {Outcome::superseded, {}};
        if (std::chrono::steady_clock::now() >= deadline) return {Outcome::timed_out, {}};
        table_->wake_.wait_until(table->lock(), deadline);
        if (table->broken()) return {Outcome::broken_after_wait, {}};
    }
}

RequestIdCounter make_request_id_counter() { return std::make_shared<std::atomic<std::uint64_t>>(1); }

std::uint64_t take_request_id(std::atomic<std::uint64_t>& counter) { return counter.fetch_add(1); }

LanState::~LanState() {
    accepting.reset();
    pending.reset();
    remoteHits.reset();
    lastRemoteMs.reset();
    lastRemotePeer.reset();
    listener.reset();
}

std::type_index lan_state_type_id() { return std::type_index(typeid(LanState)); }

}  // namespace qel

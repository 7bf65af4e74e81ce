#include "lan/lan_state.h"

namespace qel {

std::optional<PendingReplies::Ticket> PendingReplies::expect(std::uint64_t id) {
    auto table = table_.lock();
    if (!table) return std::nullopt;
    ++(*table)->awaited[id];
    return Ticket(*this, id);
}

bool PendingReplies::put(std::uint64_t id, std::string text) {
    auto table = table_.lock();
    if (!table) return false;
    if ((*table)->awaited.contains(id)) (*table)->answers[id] = std::move(text);
    // Broadcast while holding the lock: no waiter can miss it between its
    // look and its wait.
    wake_.notify_all();
    return true;
}

std::size_t PendingReplies::stored_answers() {
    auto table = table_.lock();
    return table ? (*table)->answers.size() : 0;
}

void PendingReplies::release(std::uint64_t id) {
    auto table = table_.lock();
    if (!table) return;
    auto it = (*table)->awaited.find(id);
    if (it == (*table)->awaited.end()) return;
    if (--it->second == 0) {
        (*table)->awaited.erase(it);
        (*table)->answers.erase(id);
    }
}

PendingReplies::Ticket::Ticket(Ticket&& other) noexcept
    : table_(std::exchange(other.table_, nullptr)), id_(other.id_) {}

PendingReplies::Ticket::~Ticket() {
    if (table_) table_->release(id_);
}

PendingReplies::Result PendingReplies::Ticket::await(std::chrono::steady_clock::time_point deadline) {
    auto table = table_->table_.lock();
    if (!table) return {Outcome::broken_before_first_take, {}};
    while (true) {
        auto& answers = (*table)->answers;
        if (auto it = answers.find(id_); it != answers.end()) {
            std::string answer = std::move(it->second);
            answers.erase(it);
            return {Outcome::answered, std::move(answer)};
        }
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
}

std::type_index lan_state_type_id() { return std::type_index(typeid(LanState)); }

}  // namespace qel

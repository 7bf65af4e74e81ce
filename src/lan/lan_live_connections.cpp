#include "lan/lan_live_connections.h"

#include <algorithm>

namespace qel::lan {

struct LiveConnections::Entry {
    std::string peer;
    std::uint64_t arrival;  // earlier arrivals have waited longer
    platform::SocketHandle socket;
    bool head_done = false;
    bool reply_done = false;  // only lingering before its close
    bool given_up = false;  // its place went to a newcomer: no longer counted
};

struct LiveConnections::Counts {
    explicit Counts(LiveConnectionLimits limits) : limits(limits) {}

    const LiveConnectionLimits limits;
    mutable std::mutex mutex;
    std::uint64_t arrivals = 0;
    std::vector<Entry*> live;                                // counted connections
    std::unordered_map<std::string, std::size_t> per_peer;  // peers with counted connections only

    std::size_t held_by(const std::string& peer) const {
        const auto it = per_peer.find(peer);
        return it == per_peer.end() ? 0 : it->second;
    }

    void uncount(Entry* entry) {
        live.erase(std::find(live.begin(), live.end(), entry));
        auto it = per_peer.find(entry->peer);
        if (it != per_peer.end() && --it->second == 0) per_peer.erase(it);
    }

    // Of the connections that only linger after their reply (of `peer` alone
    // when given), the one that arrived first, or nothing.
    Entry* longest_lingering(const std::string* peer) const {
        Entry* chosen = nullptr;
        for (Entry* entry : live)
            if (entry->reply_done && (!peer || entry->peer == *peer) && (!chosen || entry->arrival < chosen->arrival))
                chosen = entry;
        return chosen;
    }

    // The connection whose place a newcomer from `peer` takes when every
    // place is taken, or nothing: one that only lingers after its reply,
    // otherwise one whose head has not come, see the header.
    Entry* place_to_give_up(const std::string& peer) const {
        if (Entry* lingering = longest_lingering(nullptr)) return lingering;
        const std::size_t newcomer_holds = held_by(peer);
        const std::size_t holders = per_peer.size() + (newcomer_holds == 0 ? 1 : 0);
        const std::size_t fair_share = std::max(limits.least_fair_share, limits.in_all / holders);
        Entry* chosen = nullptr;
        bool chosen_over_share = false;
        for (Entry* entry : live) {
            if (entry->head_done) continue;
            const bool over_share = held_by(entry->peer) > fair_share;
            const bool better = !chosen || (over_share && !chosen_over_share) ||
                                (over_share == chosen_over_share && entry->arrival < chosen->arrival);
            if (better) {
                chosen = entry;
                chosen_over_share = over_share;
            }
        }
        // An address already at its share takes only from one above it.
        if (chosen && !chosen_over_share && newcomer_holds >= fair_share) return nullptr;
        return chosen;
    }

    // Shut under the lock: its owner closes the socket only after it has
    // looked at the flag under the same lock.
    void give_up(Entry* entry) {
        uncount(entry);
        entry->given_up = true;
        shut_down_connection(entry->socket);
    }
};

LiveConnections::LiveConnections(LiveConnectionLimits limits) : counts_(std::make_shared<Counts>(limits)) {}

std::optional<LiveConnections::Slot> LiveConnections::take(std::string peer, platform::SocketHandle socket) {
    std::lock_guard<std::mutex> hold(counts_->mutex);
    if (counts_->held_by(peer) >= counts_->limits.per_peer) {
        // A device's own connection that only lingers makes room for its next.
        Entry* lingering = counts_->longest_lingering(&peer);
        if (!lingering) return std::nullopt;
        counts_->give_up(lingering);
    } else if (counts_->live.size() >= counts_->limits.in_all) {
        Entry* given_up = counts_->place_to_give_up(peer);
        if (!given_up) return std::nullopt;
        counts_->give_up(given_up);
    }
    auto entry = std::make_unique<Entry>(Entry{std::move(peer), counts_->arrivals++, std::move(socket)});
    counts_->live.push_back(entry.get());
    ++counts_->per_peer[entry->peer];
    return Slot(counts_, std::move(entry));
}

std::size_t LiveConnections::live_in_all() const {
    std::lock_guard<std::mutex> hold(counts_->mutex);
    return counts_->live.size();
}

LiveConnections::Slot::Slot(std::shared_ptr<Counts> counts, std::unique_ptr<Entry> entry)
    : counts_(std::move(counts)), entry_(std::move(entry)) {}

LiveConnections::Slot::Slot(Slot&& other) noexcept = default;

LiveConnections::Slot::~Slot() {
    if (!entry_) return;  // moved from
    std::lock_guard<std::mutex> hold(counts_->mutex);
    if (!entry_->given_up) counts_->uncount(entry_.get());
}  // the entry, and with it the socket, goes after the lock is given back

const platform::SocketHandle& LiveConnections::Slot::socket() const { return entry_->socket; }

void LiveConnections::Slot::reply_sent() {
    std::lock_guard<std::mutex> hold(counts_->mutex);
    entry_->reply_done = true;
}

bool LiveConnections::Slot::head_complete() {
    std::lock_guard<std::mutex> hold(counts_->mutex);
    if (entry_->given_up) return false;
    entry_->head_done = true;
    return true;
}

}  // namespace qel::lan

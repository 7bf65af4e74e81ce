#include "lan/lan_live_connections.h"

namespace qel::lan {

LiveConnections::LiveConnections(std::size_t max_in_all, std::size_t max_per_peer)
    : counts_(std::make_shared<Counts>(max_in_all, max_per_peer)) {}

std::optional<LiveConnections::Slot> LiveConnections::take(const std::string& peer) {
    std::lock_guard<std::mutex> hold(counts_->mutex);
    if (counts_->in_all >= counts_->max_in_all) return std::nullopt;
    const auto it = counts_->per_peer.find(peer);
    if ((it == counts_->per_peer.end() ? 0 : it->second) >= counts_->max_per_peer) return std::nullopt;
    ++counts_->per_peer[peer];
    ++counts_->in_all;
    return Slot(counts_, peer);
}

std::size_t LiveConnections::live_in_all() const {
    std::lock_guard<std::mutex> hold(counts_->mutex);
    return counts_->in_all;
}

void LiveConnections::Counts::give_back(const std::string& peer) {
    std::lock_guard<std::mutex> hold(mutex);
    --in_all;
    auto it = per_peer.find(peer);
    if (it != per_peer.end() && --it->second == 0) per_peer.erase(it);
}

LiveConnections::Slot::~Slot() {
    if (counts_) counts_->give_back(peer_);
}

}  // namespace qel::lan

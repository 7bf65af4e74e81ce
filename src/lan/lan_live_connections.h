#pragma once
// The live connections of one server start, counted in all and per peer
// address, so that one device cannot take every place: a phone or a PC that
// opens connections and leaves them idle, trickles bytes into them or reopens
// each one the server closes holds at most its own share.

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace qel::lan {

class LiveConnections {
    struct Counts;

public:
    // A place among the live connections, given back when released.
    class Slot {
    public:
        Slot(Slot&& other) noexcept = default;
        Slot& operator=(Slot&&) = delete;
        ~Slot();

    private:
        friend class LiveConnections;
        Slot(std::shared_ptr<Counts> counts, std::string peer) : counts_(std::move(counts)), peer_(std::move(peer)) {}
        std::shared_ptr<Counts> counts_;
        std::string peer_;
    };

    LiveConnections(std::size_t max_in_all, std::size_t max_per_peer);

    // A place for a connection from `peer` (its address as text; empty when
    // it could not be read), or nothing when either cap is reached.
    std::optional<Slot> take(const std::string& peer);

    std::size_t live_in_all() const;

private:
    struct Counts {
        std::size_t max_in_all;
        std::size_t max_per_peer;
        mutable std::mutex mutex;
        std::size_t in_all = 0;
        std::unordered_map<std::string, std::size_t> per_peer;  // peers with live connections only
        void give_back(const std::string& peer);
    };
    std::shared_ptr<Counts> counts_;
};

}  // namespace qel::lan

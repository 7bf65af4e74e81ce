#pragma once
// The live connections of one server start, counted in all and per peer
// address, so that a few devices cannot take every place: a phone or a PC
// that opens connections and leaves them idle, trickles bytes into them or
// reopens each one the server closes holds at most its own share.
//
// Each place owns its connection's socket. When every place is taken, a new
// connection takes the place of another, closing it: one that only lingers
// after its reply if there is one (the oldest), otherwise one whose request head has
// still not come whole, first one of an address holding more than its fair
// share (the places divided among the addresses holding any, at least a few
// each), the one that has waited longest. A connection that is being served
// is never given up for another. A device at its own cap makes room only by
// giving up one of its own that lingers.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/lan_socket.h"

namespace qel::lan {

struct LiveConnectionLimits {
    std::size_t in_all = 64;
    std::size_t per_peer = 16;
    // The fair share of an address never falls below this.
    std::size_t least_fair_share = 4;
};

class LiveConnections {
    struct Counts;
    struct Entry;

public:
    // A place among the live connections, with the connection it holds;
    // given back, and the connection closed, when released.
    class Slot {
    public:
        Slot(Slot&& other) noexcept;
        Slot& operator=(Slot&&) = delete;
        ~Slot();

        const platform::SocketHandle& socket() const;
        // Records that the connection's request head has come whole, so that
        // it is no longer given up for a newcomer. False when it already was:
        // the connection is shut and is not to be served.
        bool head_complete();
        // Records that the reply is out and the connection only lingers
        // before its close: the first to be given up for a newcomer.
        void reply_sent();

    private:
        friend class LiveConnections;
        Slot(std::shared_ptr<Counts> counts, std::unique_ptr<Entry> entry);
        std::shared_ptr<Counts> counts_;
        std::unique_ptr<Entry> entry_;
    };

    explicit LiveConnections(LiveConnectionLimits limits);

    // A place for `socket`, a connection from `peer` (its address as text;
    // empty when it could not be read), taking another's place when every
    // place is taken. Nothing when the peer's own cap is reached or no place
    // can be given up: the socket is then closed.
    std::optional<Slot> take(std::string peer, platform::SocketHandle socket);

    std::size_t live_in_all() const;

private:
    std::shared_ptr<Counts> counts_;
};

}  // namespace qel::lan

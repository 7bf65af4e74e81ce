#pragma once
// The one-shot answer channel of one page call. Copies share the channel; the
// first answer wins and later ones are ignored, so a call is answered exactly
// once whoever holds it.

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace qel {

class Reply {
public:
    // `sink` gets ok = true and the JSON value, or ok = false and the error
    // value. It may be called from any thread.
    using Sink = std::function<void(bool ok, const nlohmann::json& value)>;

    Reply() = default;
    explicit Reply(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}

    void resolve(const nlohmann::json& value) const { answer(true, value); }
    void reject(const nlohmann::json& error) const { answer(false, error); }
    bool answered() const { return state_ && state_->answered.load(); }

private:
    struct State {
        explicit State(Sink s) : sink(std::move(s)) {}
        Sink sink;
        std::atomic<bool> answered{false};
    };
    void answer(bool ok, const nlohmann::json& value) const {
        if (!state_ || state_->answered.exchange(true)) return;
        state_->sink(ok, value);
    }
    std::shared_ptr<State> state_;
};

}  // namespace qel

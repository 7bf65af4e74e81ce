/*
 * Records listener ids in a map keyed by window label and event name, under one mutex that each
 * method holds for its whole body. A pair stays in the map only while it has at least one id, so
 * the lookups need only test for the key.
 */
#include "shell/core/event_listeners.h"

namespace qel {

EventListeners::Id EventListeners::add(const std::string& window, const std::string& event) {
    std::lock_guard<std::mutex> hold(mutex_);
    const Id id = next_++;
    listeners_[{window, event}].insert(id);
    return id;
}

bool EventListeners::remove(const std::string& window, const std::string& event, Id id) {
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = listeners_.find(std::pair{window, event});
    if (it == listeners_.end() || it->second.erase(id) == 0) return false;
    // Without this, listens and windows_listening would still report the pair after its last
    // listener had gone.
    if (it->second.empty()) listeners_.erase(it);
    return true;
}

void EventListeners::forget_window(const std::string& window) {
    std::lock_guard<std::mutex> hold(mutex_);
    std::erase_if(listeners_, [&](const auto& entry) { return entry.first.first == window; });
}

bool EventListeners::listens(const std::string& window, const std::string& event) const {
    std::lock_guard<std::mutex> hold(mutex_);
    return listeners_.contains(std::pair{window, event});
}

std::vector<std::string> EventListeners::windows_listening(const std::string& event) const {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<std::string> windows;
    for (const auto& [key, ids] : listeners_)
        if (key.second == event) windows.push_back(key.first);
    return windows;
}

}  // namespace qel

#pragma once
// Which pages listen to which events: the native side's record of the
// page's listeners, kept per window. The page holds the handlers; an entry
// here only decides where the shell delivers an event the page emits.

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qel {

class EventListeners {
public:
    using Id = std::uint32_t;

    // A new listener of `event` in the page of `window`; its id is unique for
    // the run.
    Id add(const std::string& window, const std::string& event);
    // False when `window` has no listener `id` of `event`.
    bool remove(const std::string& window, const std::string& event, Id id);
    // Forgets every listener of the page of `window` (its page was replaced).
    void forget_window(const std::string& window);

    bool listens(const std::string& window, const std::string& event) const;
    // The windows with at least one listener of `event`, by label.
    std::vector<std::string> windows_listening(const std::string& event) const;

private:
    mutable std::mutex mutex_;
    Id next_ = 1;
    // (window, event) -> listener ids
    std::map<std::pair<std::string, std::string>, std::set<Id>, std::less<>> listeners_;
};

}  // namespace qel

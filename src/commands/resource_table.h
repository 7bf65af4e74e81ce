#pragma once
// Native resources that the shell holds for a page (open files, images,
// watchers), known to the page by a number. The page releases one with the
// resources "close" command; whatever the page never releases goes with the
// table.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace qel {

class PageResource {
public:
    virtual ~PageResource() = default;
};

class ResourceTable {
public:
    using Id = std::uint32_t;

    Id add(std::shared_ptr<PageResource> resource) {
        std::lock_guard<std::mutex> hold(mutex_);
        Id id = next_++;
        items_.emplace(id, std::move(resource));
        return id;
    }

    // The resource of that id and type, or null.
    template <class T>
    std::shared_ptr<T> get(Id id) const {
        std::lock_guard<std::mutex> hold(mutex_);
        auto it = items_.find(id);
        return it == items_.end() ? nullptr : std::dynamic_pointer_cast<T>(it->second);
    }

    // False when no resource has that id.
    bool close(Id id) {
        std::shared_ptr<PageResource> dropped;  // released after the lock
        std::lock_guard<std::mutex> hold(mutex_);
        auto it = items_.find(id);
        if (it == items_.end()) return false;
        dropped = std::move(it->second);
        items_.erase(it);
        return true;
    }

private:
    mutable std::mutex mutex_;
    Id next_ = 1;
    std::map<Id, std::shared_ptr<PageResource>> items_;
};

}  // namespace qel

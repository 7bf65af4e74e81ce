#pragma once
// Shared application state kept by the shell, one value per type, found again
// by the type's identity when a command asks for it.

#include <any>
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

namespace qel {

class StateStore {
public:
    // False when a value of this type is already kept (the value is dropped).
    template <class T>
    bool manage(std::unique_ptr<T> value) {
        std::lock_guard<std::mutex> hold(mutex_);
        auto [it, inserted] = values_.try_emplace(std::type_index(typeid(T)));
        if (!inserted) return false;
        it->second = std::shared_ptr<T>(std::move(value));
        return true;
    }

    // The kept value, or nothing. The store's lock is held for the lookup only.
    template <class T>
    std::shared_ptr<T> get() const {
        std::lock_guard<std::mutex> hold(mutex_);
        auto it = values_.find(std::type_index(typeid(T)));
        if (it == values_.end()) return nullptr;
        return std::any_cast<std::shared_ptr<T>>(it->second);
    }

    template <class T>
    bool has() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return values_.contains(std::type_index(typeid(T)));
    }

private:
    mutable std::mutex mutex_;
    std::map<std::type_index, std::any> values_;
};

}  // namespace qel

#pragma once
// A value behind a mutex that remembers when a holder failed inside its locked
// section. A section left by an exception marks the lock broken for good; later
// lockers still obtain the mutex but are told, and decide what that means.

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace qel {

template <class T>
class Guarded {
public:
    class Access {
    public:
        Access(Guarded& owner) : owner_(&owner), lock_(owner.mutex_), exceptions_(std::uncaught_exceptions()) {}
        Access(Access&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)), lock_(std::move(other.lock_)), exceptions_(other.exceptions_) {}
        Access& operator=(Access&&) = delete;
        ~Access() {
            // Unwinding through the section means its holder failed in it.
            if (owner_ && std::uncaught_exceptions() > exceptions_) owner_->broken_ = true;
        }
        T& operator*() { return owner_->value_; }
        T* operator->() { return &owner_->value_; }
        std::unique_lock<std::mutex>& lock() { return lock_; }
        // Whether a holder failed meanwhile (e.g. while this one waited).
        bool broken() const { return owner_->broken_; }

    private:
        Guarded* owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_;
    };

    Guarded() = default;
    explicit Guarded(T value) : value_(std::move(value)) {}

    // Nothing when the lock is broken (the mutex is released again at once).
    std::optional<Access> lock() {
        Access access(*this);
        if (broken_) return std::nullopt;
        return std::optional<Access>(std::move(access));
    }

    bool broken() {
        std::lock_guard<std::mutex> hold(mutex_);
        return broken_;
    }

private:
    std::mutex mutex_;
    bool broken_ = false;  // guarded by mutex_
    T value_{};
};

}  // namespace qel

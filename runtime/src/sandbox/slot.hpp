#pragma once
// A process-wide value behind a reader-writer lock: readers copy it out, installers replace it.
// No lock is held past the copy, so no caller ever holds two slot locks at once.
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace zovane::runtime::sandbox {

template <class T>
class Slot {
public:
    explicit Slot(T initial) : value_(std::move(initial)) {}

    T get() const {
        std::shared_lock lock(mutex_);
        return value_;
    }
    void set(T value) {
        {
            std::unique_lock lock(mutex_);
            std::swap(value_, value);
        }
        // `value` now holds the old one (perhaps the last reference to a back end); it goes
        // after the lock is released.
    }

private:
    mutable std::shared_mutex mutex_;
    T value_;
};

}  // namespace zovane::runtime::sandbox

#pragma once
// The UI's result channel: any number of worker threads send, the UI thread takes results without
// waiting. Unbounded; a send after the receiving end is gone fails and the value is dropped.
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace zovane::cli::tui {

template <class T>
class Channel {
    struct Shared {
        std::mutex mutex;
        std::deque<T> values;
        bool receiver_alive = true;
    };

public:
    class Sender {
    public:
        Sender() = default;
        // False, with the value dropped, when the receiver is gone (or this sender is empty).
        bool send(T value) const {
            if (!shared_) return false;
            std::lock_guard lock(shared_->mutex);
            if (!shared_->receiver_alive) return false;
            shared_->values.push_back(std::move(value));
            return true;
        }

    private:
        friend class Channel;
        explicit Sender(std::shared_ptr<Shared> s) : shared_(std::move(s)) {}
        std::shared_ptr<Shared> shared_;
    };

    class Receiver {
    public:
        Receiver() = default;
        Receiver(Receiver&&) noexcept = default;
        Receiver& operator=(Receiver&& o) noexcept {
            close();
            shared_ = std::move(o.shared_);
            return *this;
        }
        ~Receiver() { close(); }

        // The oldest value, or nothing when none is waiting; never blocks for long.
        std::optional<T> try_recv() {
            if (!shared_) return std::nullopt;
            std::lock_guard lock(shared_->mutex);
            if (shared_->values.empty()) return std::nullopt;
            T v = std::move(shared_->values.front());
            shared_->values.pop_front();
            return v;
        }

    private:
        friend class Channel;
        explicit Receiver(std::shared_ptr<Shared> s) : shared_(std::move(s)) {}
        void close() {
            if (!shared_) return;
            std::lock_guard lock(shared_->mutex);
            shared_->receiver_alive = false;
            shared_->values.clear();
        }
        std::shared_ptr<Shared> shared_;
    };

    static std::pair<Sender, Receiver> make() {
        auto s = std::make_shared<Shared>();
        return {Sender(s), Receiver(s)};
    }
};

}  // namespace zovane::cli::tui

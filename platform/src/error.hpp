#pragma once
// The one error type: an exception carrying a chain of context messages, outermost first.
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace zovane::platform {

class Error : public std::exception {
public:
    explicit Error(std::string message) : chain_{std::move(message)} {}

    template <class... Args>
    static Error format(fmt::format_string<Args...> f, Args&&... args) {
        return Error(fmt::format(f, std::forward<Args>(args)...));
    }

    // Adds an outer message; the error then shows as that message.
    Error& context(std::string message) & {
        chain_.insert(chain_.begin(), std::move(message));
        return *this;
    }
    Error&& context(std::string message) && { return std::move(context(std::move(message))); }

    // The outermost message alone.
    const char* what() const noexcept override { return chain_.front().c_str(); }
    const std::string& message() const noexcept { return chain_.front(); }
    // Every message, outermost first, joined by ": ".
    std::string chained() const;
    const std::vector<std::string>& chain() const noexcept { return chain_; }
    // The innermost message: the cause itself.
    const std::string& root_cause() const noexcept { return chain_.back(); }

private:
    std::vector<std::string> chain_;
};

// Runs f; an Error escaping it gets `message` as outer context.
template <class F>
auto with_context(std::string_view message, F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (Error& e) {
        e.context(std::string(message));
        throw;
    }
}

}  // namespace zovane::platform

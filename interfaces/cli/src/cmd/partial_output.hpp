#pragma once
// Failures of commands that print text: a command that fails after part of its text was
// produced (the caller shows `shown`, what the command had printed by then, before the error
// itself), and one whose own text says why it failed.
#include <cstdio>
#include <string>
#include <utility>

#include "error.hpp"

namespace zovane::cli::cmd {

class PartialOutput : public platform::Error {
public:
    PartialOutput(std::string shown, const platform::Error& cause) : platform::Error(cause), shown_(std::move(shown)) {}
    const std::string& shown() const noexcept { return shown_; }

private:
    std::string shown_;
};

// A command that failed with a report of its own: the report goes to standard output, as the
// command's text always did, and the program exits with status 1 without an error line.
class FailureReport : public platform::Error {
public:
    explicit FailureReport(std::string report) : platform::Error(std::move(report)) {}
    const std::string& report() const noexcept { return message(); }
};

// Writes the text `render()` returns to standard output; after a PartialOutput its text goes
// out before the error is passed on.
template <class F>
void print_rendered(F&& render) {
    auto put = [](const std::string& s) { std::fwrite(s.data(), 1, s.size(), stdout); };
    try {
        put(render());
    } catch (const PartialOutput& e) {
        put(e.shown());
        throw;
    }
}

}  // namespace zovane::cli::cmd

#pragma once
// The full-screen UI: prepares the terminal, runs the event loop until the user quits, restores
// the terminal on every way out and prints the session's summary.
#include <optional>
#include <string>

namespace zovane::cli::tui {

// Puts the terminal's line settings (`stty -g`) back when dropped.
class TerminalFlowControlGuard {
public:
    explicit TerminalFlowControlGuard(std::optional<std::string> saved) : saved_(std::move(saved)) {}
    ~TerminalFlowControlGuard();
    TerminalFlowControlGuard(const TerminalFlowControlGuard&) = delete;
    TerminalFlowControlGuard& operator=(const TerminalFlowControlGuard&) = delete;

private:
    std::optional<std::string> saved_;
};

// Errors are thrown after the terminal was restored.
void run_tui();

}  // namespace zovane::cli::tui

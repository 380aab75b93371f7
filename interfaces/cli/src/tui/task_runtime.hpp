#pragma once
// The run queue: task messages wait here and run one at a time in a child process.
#include <optional>
#include <string>

#include "tui/state.hpp"

namespace zovane::cli::tui {

// Approve in plan and yolo mode or with the session approval; Prompt in build mode otherwise.
ApprovalKind default_approval(const App& app);
// Queues the message, or starts it when nothing runs.
void enqueue_or_start_message_with_approval_and_loop(App& app, std::string text, ApprovalKind approval,
                                                     std::optional<LoopState> loop_state);
void enqueue_or_start_message(App& app, std::string text);
// Esc in the normal mode while busy.
void cancel_active_task(App& app);

}  // namespace zovane::cli::tui

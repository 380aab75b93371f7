#pragma once
// The run queue: task messages wait here and run one at a time in a child process.
#include <optional>
#include <string>
#include <string_view>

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

// /cancel: the running task, else the waiting queue.
void cancel_command(App& app);

// Posts the refusal of an action that would change what the running task uses, and returns true,
// while a task run is current; returns false otherwise.
bool refuse_while_task_runs(App& app, std::string_view action);

}  // namespace zovane::cli::tui

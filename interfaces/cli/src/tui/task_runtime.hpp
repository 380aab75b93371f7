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

// Starts the run of one message: its transcript entries, the status label, the child and the
// thread that reads it.
void start_queued_message(App& app, QueuedMessage message);
// /cancel: the running task, else the waiting queue.
void cancel_command(App& app);
// Kills the running child's process group, if any, without marking its run cancelled (the UI
// is ending).
void kill_running_child(App& app);

// The prompt argument of a run: the session summary, the recent conversation and the request,
// joined by "\n\n---\n\n". Oldest conversation entries are left out while the whole would exceed
// `max_bytes`, so that a long session never makes the argument too long to start a program.
inline constexpr std::size_t task_prompt_max_bytes = 96 * 1024;  // Linux allows 128 KiB per argument
std::string build_task_prompt(const App& app, const std::string& message_text,
                              std::size_t max_bytes = task_prompt_max_bytes);

// Posts the refusal of an action that would change what the running task uses, and returns true,
// while a task run is current; returns false otherwise.
bool refuse_while_task_runs(App& app, std::string_view action);

}  // namespace zovane::cli::tui

#pragma once
// A task run's result applied on the UI thread: the answer, learned facts, the question or
// approval it waits for, usage and durations, the to-do plan, the end of the run, the next /loop
// round and the next queued message.
#include <string>

#include "tui/state.hpp"

namespace zovane::cli::tui {

enum class RunStatus : std::uint8_t { Completed, WaitingForUser, WaitingForApproval, Failed };

// From the run record's state; a result without one counts as failed.
RunStatus run_status(const ChildRunResult& result);

void handle_chat_completed(App& app, async_result::ChatCompleted completed);

// The steps of ending the current run (the child reference, busy state, spinner, scroll).
void end_task_run(App& app);

// "/loop <task>": its first round, the loop instruction for the task, round 1 of 10.
void loop_command(App& app, const std::string& input);
std::string loop_instruction(const std::string& task);

}  // namespace zovane::cli::tui

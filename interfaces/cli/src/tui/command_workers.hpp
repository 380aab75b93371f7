#pragma once
// Background jobs of the slash commands: each runs once on a worker thread and sends its one
// result over the App's channel; the UI thread applies it when it drains the channel.
#include <functional>
#include <string>

#include "tui/state.hpp"

namespace zovane::cli::tui {

using CommandJob = std::function<AsyncResult()>;

// Runs `job` on a worker thread of its own. The job gets nothing of `App`: it owns copies.
void start_command_worker(App& app, CommandJob job);

// Whether a task run (a child process) is current; the commands' own busy states are not runs.
bool task_run_current(const App& app);
// Sets the busy flag and the status label, unless a task run is current (its fields stay).
void begin_command_busy(App& app, std::string label);
// Ends the busy state of a command worker, unless a task run is current.
void end_command_busy(App& app);

// A view rendered on a worker, with the spinner while it renders.
void start_view_worker(App& app, std::string label, CommandJob job);
void apply_view_rendered(App& app, async_result::ViewRendered result);

}  // namespace zovane::cli::tui

namespace zovane::cli::tui {

void apply_init_completed(App& app, const async_result::InitCompleted& result);
void apply_update_completed(App& app, async_result::UpdateCompleted result);
// A worker's failure: the busy state ends (input optimisation never set it), the mode returns
// to normal except after login, init and update, the error is posted, and the next queued
// message starts when nothing waits for the user.
void apply_worker_failed(App& app, async_result::Failed result);

}  // namespace zovane::cli::tui

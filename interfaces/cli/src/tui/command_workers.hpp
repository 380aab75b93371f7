#pragma once
// Background jobs of the slash commands, on the UI's worker mechanism (tui/workers): each runs
// once on a thread of its own and sends its one result over the App's channel.
#include <functional>
#include <string>

#include "tui/state.hpp"

namespace zovane::cli::tui {

using CommandJob = std::function<AsyncResult()>;

// Runs `job` on a worker. The job gets nothing of `App`: it owns copies.
void start_command_worker(App& app, CommandJob job);

// Sets the busy flag and the status label, unless a task run is current (its fields stay).
void begin_command_busy(App& app, std::string label);

// A view rendered on a worker, with the spinner while it renders.
void start_view_worker(App& app, std::string label, CommandJob job);
void apply_view_rendered(App& app, async_result::ViewRendered result);

}  // namespace zovane::cli::tui

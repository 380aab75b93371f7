#pragma once
// Background work of the UI: a job runs on a thread of its own and sends one AsyncResult over
// the result channel (a task run's chat thread first sends its stream chunks); the UI thread
// takes every waiting result after each input poll and applies it to `App`.
//
// A task run owns the run-state fields (busy, current task id, running child, spinner, status
// label) while it is current: the results of other workers leave them alone until it ends.
#include <functional>
#include <optional>
#include <stop_token>
#include <string_view>

#include "tui/state.hpp"

namespace zovane::cli::tui {

// A worker's body. It runs on its own thread with a copy of whatever it needs, never touches
// `App`, and returns the one result to send (nothing: send nothing, as the silent version
// check does). The stop token is set when the UI ends.
using WorkerJob = std::function<std::optional<AsyncResult>(std::stop_token)>;

// What the UI shows when a worker's body throws: `text` with "{}" for the error's outermost
// message, sent as Failed with `kind`.
struct WorkerFailure {
    WorkerKind kind;
    std::string_view text;  // e.g. "切换 provider 失败: {}"; a literal that outlives the job
};

// Starts `job` on a new thread; its result (or the failure report when it throws) is sent over
// `app.result_sender`. Without `on_error` an exception sends nothing. The caller sets the busy
// flag and the status label first where its worker needs them.
void spawn_worker(App& app, WorkerJob job, std::optional<WorkerFailure> on_error);

// A body that sends its own results through `sender` (the chat thread), started on a new thread
// that the UI waits for when it ends: the body must return soon after a stop request.
using StreamingJob = std::function<void(std::stop_token, const ResultSender& sender)>;
void spawn_streaming_worker(App& app, StreamingJob job);

// Busy flag off, spinner frame 0, status label emptied; nothing while a task run is current.
void end_worker_busy_state(App& app);
// Busy off, no current task, no run start, spinner 0, status label emptied; nothing while a task
// run is current.
void end_busy_state(App& app);
// Whether a task run is current (started and its result not yet applied).
bool task_run_in_progress(const App& app);

// The UI thread takes and applies the results: drain_results and apply_async_result
// (tui/async_actions).

// Applied by the command modules that start these workers: the optimisation preview and the
// compressed session.
void apply_input_optimized(App& app, async_result::InputOptimized result);
void apply_context_compressed(App& app, async_result::ContextCompressed result);

}  // namespace zovane::cli::tui

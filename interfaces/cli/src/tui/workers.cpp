/*
 * Starts the UI's background jobs on app.workers and resets the run-state fields when a job ends.
 * A plain worker hands its one optional result, or a formatted failure, to its own copy of the
 * result sender; a streaming worker is given the sender and sends for itself. Both resets return
 * early while a task id is set, so a task run's fields outlive other workers' results.
 */
#include "tui/workers.hpp"

#include <fmt/format.h>

#include <exception>
#include <utility>

namespace zovane::cli::tui {

bool task_run_in_progress(const App& app) { return app.run.current_task_id.has_value(); }

void end_worker_busy_state(App& app) {
    if (task_run_in_progress(app)) return;
    app.run.busy = false;
    app.spinner_frame = 0;
    app.run.status_label.clear();
}

void end_busy_state(App& app) {
    if (task_run_in_progress(app)) return;
    app.run.busy = false;
    app.run.current_task_id.reset();
    app.run_started_at.reset();
    app.spinner_frame = 0;
    app.run.status_label.clear();
}

// The body captures a copy of the sender and never reads App; false lets the UI leave this thread
// unjoined when it ends.
void spawn_worker(App& app, WorkerJob job, std::optional<WorkerFailure> on_error) {
    app.workers.start(
        [sender = app.result_sender, job = std::move(job), on_error](std::stop_token stop) {
            std::optional<AsyncResult> result;
            try {
                result = job(stop);
            } catch (const std::exception& e) {
                if (on_error) {
                    result = async_result::Failed{fmt::format(fmt::runtime(on_error->text), e.what()), on_error->kind};
                }
            }
            // A send after the UI has gone fails; the result is dropped.
            if (result) sender.send(std::move(*result));
        },
        false);
}

// true: the UI joins this thread when it ends, so the job must return soon after the stop request.
void spawn_streaming_worker(App& app, StreamingJob job) {
    app.workers.start([sender = app.result_sender, job = std::move(job)](std::stop_token stop) { job(stop, sender); },
                      true);
}

}  // namespace zovane::cli::tui

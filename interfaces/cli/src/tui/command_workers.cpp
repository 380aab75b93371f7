/*
 * Runs slash-command jobs on worker threads and applies their results on the UI thread.
 * start_view_worker sets the busy state, then starts the job, and apply_view_rendered ends that
 * state when the result comes back.
 */
#include "tui/command_workers.hpp"

#include "tui/message_ops.hpp"
#include "tui/workers.hpp"

namespace zovane::cli::tui {

void start_command_worker(App& app, CommandJob job) {
    spawn_worker(app,
                 [job = std::move(job)](std::stop_token) -> std::optional<AsyncResult> {
                     try {
                         return job();
                     } catch (const std::exception& e) {
                         // The jobs report their own failures; this guard keeps the busy state
                         // from outliving one that escapes.
                         return async_result::ViewRendered{e.what(), true};
                     }
                 },
                 std::nullopt);
}

void begin_command_busy(App& app, std::string label) {
    // A running task keeps its own busy flag and label untouched.
    if (task_run_in_progress(app)) return;
    app.run.busy = true;
    app.run.status_label = std::move(label);
}

void start_view_worker(App& app, std::string label, CommandJob job) {
    begin_command_busy(app, std::move(label));
    start_command_worker(app, std::move(job));
}

void apply_view_rendered(App& app, async_result::ViewRendered result) {
    // Busy ends before the text is posted, whether or not the job failed.
    end_worker_busy_state(app);
    if (result.failed) push_error_message(app, result.text);
    else push_system_message(app, std::move(result.text));
}

}  // namespace zovane::cli::tui

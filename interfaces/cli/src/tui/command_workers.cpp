#include "tui/command_workers.hpp"

#include <thread>

#include <fmt/format.h>

#include "tui/message_ops.hpp"
#include "tui/task_runtime.hpp"

namespace zovane::cli::tui {

void start_command_worker(App& app, CommandJob job) {
    // Detached: quitting never waits on a model or the network; a send after the UI has gone
    // fails and is dropped.
    std::thread([sender = app.result_sender, job = std::move(job)] {
        AsyncResult result = [&]() -> AsyncResult {
            try {
                return job();
            } catch (const std::exception& e) {
                // Jobs turn their own failures into results; this is the last guard.
                return async_result::ViewRendered{e.what(), true};
            }
        }();
        sender.send(std::move(result));
    }).detach();
}

bool task_run_current(const App& app) { return app.run.current_task_id.has_value(); }

void begin_command_busy(App& app, std::string label) {
    if (task_run_current(app)) return;
    app.run.busy = true;
    app.run.status_label = std::move(label);
}

void end_command_busy(App& app) {
    if (task_run_current(app)) return;
    app.run.busy = false;
    app.run.current_task_id.reset();
    app.run_started_at.reset();
    app.spinner_frame = 0;
    app.run.status_label.clear();
}

void start_view_worker(App& app, std::string label, CommandJob job) {
    begin_command_busy(app, std::move(label));
    start_command_worker(app, std::move(job));
}

void apply_view_rendered(App& app, async_result::ViewRendered result) {
    end_command_busy(app);
    if (result.failed) push_error_message(app, result.text);
    else push_system_message(app, std::move(result.text));
}

}  // namespace zovane::cli::tui

namespace zovane::cli::tui {

void apply_init_completed(App& app, const async_result::InitCompleted& r) {
    end_command_busy(app);
    app.ui_mode = mode::normal;
    push_success_message(app, fmt::format("{} 已完成。", r.deep ? "init-deep" : "init"));
}

void apply_update_completed(App& app, async_result::UpdateCompleted r) {
    end_command_busy(app);
    push_system_message(app, std::move(r.message));
}

void apply_worker_failed(App& app, async_result::Failed r) {
    using K = WorkerKind;
    if (r.kind == K::InputOptimization) {
        if (!task_run_current(app)) app.run.status_label.clear();
        app.ui_mode = mode::normal;
    } else {
        end_command_busy(app);
        if (r.kind != K::Login && r.kind != K::Init && r.kind != K::Update) app.ui_mode = mode::normal;
    }
    push_system_message(app, std::move(r.error));
    if (app.pending_interaction == 0 && !app.run.busy && !app.run.queue.empty()) {
        QueuedMessage next = std::move(app.run.queue.front());
        app.run.queue.pop_front();
        enqueue_or_start_message_with_approval_and_loop(app, std::move(next.text), next.approval, std::move(next.loop_state));
    }
}

}  // namespace zovane::cli::tui

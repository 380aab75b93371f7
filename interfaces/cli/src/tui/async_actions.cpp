/*
 * Applies results that worker threads send over the result channel to App, on the UI thread.
 * drain_results pulls every waiting result and dispatches each through apply by its variant
 * alternative. It then scrolls the transcript once for the batch and reaps finished workers;
 * apply_async_result does the same for a single result. Most handlers end a busy state, switch
 * ui_mode and post a message. A failure also starts the next queued message once nothing is
 * pending or busy.
 */
#include "tui/async_actions.hpp"

#include <fmt/format.h>

#include <utility>

#include "tui/command_workers.hpp"
#include "tui/message_ops.hpp"
#include "tui/provider_actions.hpp"
#include "tui/run_completion.hpp"
#include "tui/task_runtime.hpp"
#include "tui/workers.hpp"

namespace zovane::cli::tui {

namespace {

// Lets std::visit take one lambda per alternative; an alternative with no matching lambda fails to
// compile.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Deduction guide, so Overloaded{...} can be written without template arguments.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

void start_next_queued(App& app) {
    // Does nothing while an interaction is pending, a task is running or nothing is queued;
    // otherwise takes the oldest message.
    if (app.pending_interaction != 0 || app.run.busy || app.run.queue.empty()) return;
    QueuedMessage next = std::move(app.run.queue.front());
    app.run.queue.pop_front();
    start_queued_message(app, std::move(next));
}

void apply_stream_chunk(App& app, const async_result::StreamChunk& chunk, bool& scroll) {
    // Chunks carrying another task's id are dropped, as are empty chunks.
    if (app.run.current_task_id != chunk.task_id || chunk.text.empty()) return;
    // Any text from the current task ends the wait for first output, even when there is no
    // assistant message to append it to.
    app.awaiting_first_output = false;
    if (app.messages.empty() || app.messages.back().role != MessageRole::Assistant) return;
    app.messages.back().content += chunk.text;
    // Both caches are dropped once the last message's text has grown.
    app.rendered_messages_cache.reset();
    app.input_layout_cache.reset();
    // Only flags the scroll; the caller applies it once per batch.
    scroll = true;
}

void apply_failed(App& app, const async_result::Failed& failed) {
    using K = WorkerKind;
    if (failed.kind == K::InputOptimization) {
        // Input optimisation never sets the busy flag, so its label is the only trace to clear.
        if (!task_run_in_progress(app)) app.run.status_label.clear();
        app.ui_mode = mode::normal;
    } else {
        end_busy_state(app);
        // Login, init and update failures keep the current ui_mode; every other failure here
        // returns to normal.
        if (failed.kind != K::Login && failed.kind != K::Init && failed.kind != K::Update) app.ui_mode = mode::normal;
    }
    push_system_message(app, failed.error);
    // A failure may free the run, so a waiting queued message may start now.
    start_next_queued(app);
}

void apply(App& app, AsyncResult result, bool& scroll) {
    namespace r = async_result;
    std::visit(
        Overloaded{
            [&](r::StreamChunk& c) { apply_stream_chunk(app, c, scroll); },
            [&](r::ChatCompleted& c) { handle_chat_completed(app, std::move(c)); },
            [&](r::InputOptimized& c) { apply_input_optimized(app, std::move(c)); },
            [&](r::ContextCompressed& c) { apply_context_compressed(app, std::move(c)); },
            [&](r::LoginCompleted& c) {
                app.current_provider = std::move(c.provider);
                end_worker_busy_state(app);
                open_model_picker(app);
            },
            [&](r::ProvidersLoaded& c) {
                end_worker_busy_state(app);
                if (c.names.empty()) {
                    push_system_message(app, "当前没有可用 provider，请先输入 /login。");
                    return;
                }
                // The picker starts on the current provider when it is listed, else on the first
                // row.
                app.provider_selected = 0;
                for (std::size_t i = 0; i < c.names.size(); ++i) {
                    if (c.names[i] == c.current) {
                        app.provider_selected = i;
                        break;
                    }
                }
                // The names are moved in only after the search, which reads them.
                app.provider_names = std::move(c.names);
                app.ui_mode = mode::provider_picker;
                push_system_message(app,
                                    "已打开 provider 管理，使用上下方向键选择，Enter 切换，r 重命名，d 删除，Esc 取消。");
            },
            [&](r::ProviderSwitched& c) {
                std::string name = c.provider.name;
                app.current_provider = std::move(c.provider);
                app.ui_mode = mode::normal;
                end_worker_busy_state(app);
                push_system_message(app, fmt::format("当前 provider 已切换为 {}。", name));
            },
            [&](r::ModelsLoaded& c) {
                end_worker_busy_state(app);
                if (c.options.empty()) {
                    push_system_message(app, "当前没有可切换的模型，请先配置 provider 或检查模型拉取结果。");
                    return;
                }
                // As with providers, the row matching both provider and model is preselected, else
                // the first row.
                app.model_selected = 0;
                for (std::size_t i = 0; i < c.options.size(); ++i) {
                    if (c.options[i].provider_name == c.provider_name && c.options[i].model_name == c.model_name) {
                        app.model_selected = i;
                        break;
                    }
                }
                app.model_options = std::move(c.options);
                app.ui_mode = mode::model_picker;
            },
            [&](r::ModelSaved& c) {
                // The saved config carries no provider name. It is taken from the picker's
                // selected row, else from the current provider, else left empty.
                std::string name;
                if (app.model_selected < app.model_options.size()) {
                    name = app.model_options[app.model_selected].provider_name;
                } else if (app.current_provider) {
                    name = app.current_provider->name;
                }
                app.current_provider = NamedProviderConfig{std::move(name), std::move(c.config)};
                app.ui_mode = mode::normal;
                end_worker_busy_state(app);
                push_system_message(app, fmt::format("默认模型已切换为 {}。", c.model_name));
            },
            [&](r::VersionChecked& c) {
                // Only a result that both reports an update and names the newer version is shown;
                // up-to-date results show nothing.
                if (c.update_available && c.newer) {
                    push_system_message(
                        app, fmt::format("新版本 {} 可用，当前版本 {}。输入 /update 或执行 `zovane update` 更新。",
                                         *c.newer, c.current));
                }
            },
            [&](r::InitCompleted& c) {
                end_worker_busy_state(app);
                app.ui_mode = mode::normal;
                push_success_message(app, fmt::format("{} 已完成。", c.deep ? "init-deep" : "init"));
            },
            [&](r::UpdateCompleted& c) {
                end_worker_busy_state(app);
                push_system_message(app, std::move(c.message));
            },
            [&](r::Failed& c) { apply_failed(app, c); },
            [&](r::ViewRendered& c) { apply_view_rendered(app, std::move(c)); },
        },
        result);
}

void scroll_if_following(App& app, bool scroll) {
    // Jumps to the bottom only when a chunk asked for it and the view was already following the
    // bottom.
    if (scroll && app.follow_bottom) app.message_scroll = message_scroll_max(app);
}

}  // namespace

// Loops until try_recv finds the channel empty, so results arriving meanwhile are applied in the
// same call.
bool drain_results(App& app) {
    bool any = false;
    bool scroll = false;
    while (auto result = app.result_receiver.try_recv()) {
        any = true;
        apply(app, std::move(*result), scroll);
    }
    // Once for a whole batch of stream chunks: measuring the transcript is not free.
    scroll_if_following(app, scroll);
    // Reaps worker threads that have finished, after their results are applied.
    app.workers.join_finished();
    return any;
}

void apply_async_result(App& app, AsyncResult result) {
    bool scroll = false;
    apply(app, std::move(result), scroll);
    // A single result scrolls at once if it was a stream chunk that asked for it.
    scroll_if_following(app, scroll);
}

}  // namespace zovane::cli::tui

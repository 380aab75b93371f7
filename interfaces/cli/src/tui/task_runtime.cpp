/*
 * Keeps the UI's run queue, where one message runs at a time: a message starts at once when no run
 * is busy, else it waits in app.run.queue under its sequence number, which also serves as its task
 * id. Starting a message marks the run busy and current, appends the user entry and an empty
 * assistant entry, and builds the prompt from the session summary, the recent transcript and the
 * request. It then hands a ChildCommand and a shared RunningChild to spawn_chat_task. A start
 * failure is reported as a ChatCompleted, the same result a finished run sends. Cancelling records
 * the task id in cancelled_task_ids and requests a stop on the running child.
 */
#include "tui/task_runtime.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "text.hpp"
#include "tui/app_helpers.hpp"
#include "tui/message_ops.hpp"
#include "tui/session_stats.hpp"
#include "tui/task_run.hpp"
#include "tui/workers.hpp"

namespace zovane::cli::tui {

namespace text = platform::text;

namespace {

// Placed between the prompt parts; its size is counted in the byte budget once per head part and
// once for the recent block.
constexpr std::string_view prompt_separator = "\n\n---\n\n";

std::string trimmed(std::string_view s) { return std::string(text::trim(s)); }

// The run was already marked busy by start_queued_message, so it still needs a ChatCompleted. This
// one carries the message's text, seq and loop state, and a fixed failure text in place of a run
// result.
void send_start_failure(App& app, const QueuedMessage& message) {
    ChildRunResult r;
    r.text = "任务执行失败: 无法启动后台执行进程";
    app.result_sender.send(async_result::ChatCompleted{message.text, message.seq, message.loop_state, std::move(r)});
}

}  // namespace

ApprovalKind default_approval(const App& app) {
    // Only build mode without session auto-approval asks for approval; plan or yolo mode approves
    // even when auto-approval is off.
    if (app.execution_mode != ExecutionMode::Build || app.session_auto_approve_edits) return ApprovalKind::Approve;
    return ApprovalKind::Prompt;
}

void enqueue_or_start_message(App& app, std::string text) {
    const ApprovalKind approval = default_approval(app);
    enqueue_or_start_message_with_approval_and_loop(app, std::move(text), approval, std::nullopt);
}

void enqueue_or_start_message_with_approval_and_loop(App& app, std::string text, ApprovalKind approval,
                                                     std::optional<LoopState> loop_state) {
    // The sequence number is taken before the busy check, so a message that starts at once and a
    // queued one both use up a number.
    QueuedMessage message{std::move(text), std::move(loop_state), app.next_queue_seq++, approval};
    if (!app.run.busy) {
        start_queued_message(app, std::move(message));
        return;
    }
    const std::uint64_t id = message.seq;
    const std::string shown = trimmed(message.text);
    app.run.queue.push_back(std::move(message));
    const std::size_t n = app.run.queue.size();
    // The first waiting message shows its text. Later ones show how many entries wait ahead: with
    // three queued, the newest reports two, and the running task is not counted.
    if (n == 1) {
        push_system_message(app, fmt::format("[队列] #{} 已排队，等待执行: {}", id, shown));
    } else {
        push_system_message(app, fmt::format("[队列] #{} 已排队，前方还有 {} 项任务", id, n - 1));
    }
    log_event(app, "queue_push", fmt::format("#{} {}", id, shown));
}

std::string build_task_prompt(const App& app, const std::string& message_text, std::size_t max_bytes) {
    std::vector<std::string> head;
    // A summary that is only whitespace adds no head part.
    if (app.session_summary && !text::trim(*app.session_summary).empty()) {
        head.push_back(fmt::format("以下是当前会话的历史摘要，请在后续任务中延续这些上下文与约束：\n{}",
                                   text::trim(*app.session_summary)));
    }
    const std::string request = trimmed(message_text);
    const std::string tail = fmt::format("当前用户请求：\n{}", request);

    // Newest first: at most six entries, system entries and the request's own entry left out.
    std::vector<std::string> recent;
    // start_queued_message appends the user entry before it builds the prompt, so the newest user
    // entry equal to the trimmed request is the request itself. Only that first match is skipped;
    // older identical requests stay in the prompt.
    bool skipped_request = false;
    for (auto it = app.messages.rbegin(); it != app.messages.rend() && recent.size() < 6; ++it) {
        if (it->role == MessageRole::System) continue;
        if (!skipped_request && it->role == MessageRole::User && text::trim(it->content) == request) {
            skipped_request = true;
            continue;
        }
        recent.push_back(fmt::format("[{}] {}", it->role == MessageRole::User ? "用户" : "助手", text::trim(it->content)));
    }
    // The newest-first walk is reversed so the prompt lists the conversation oldest first.
    std::reverse(recent.begin(), recent.end());

    std::size_t fixed = tail.size();
    for (const auto& h : head) fixed += h.size() + prompt_separator.size();
    constexpr std::string_view recent_intro = "以下是最近对话，请结合这些内容继续处理：\n";
    std::size_t recent_size = 0;
    // Each entry is counted with 2 bytes for the "\n\n" it is joined with.
    for (const auto& r : recent) recent_size += r.size() + 2;
    std::size_t first = 0;
    // Oldest entries are dropped until everything fits. Example: with max_bytes 100, 70 bytes of
    // fixed text, intro and separator, and entries of 20, 15 and 10 bytes, 115 exceeds 100, so the
    // 20-byte entry goes and 95 fits. The head and tail are never cut, so the result can still
    // exceed max_bytes.
    while (first < recent.size() &&
           fixed + recent_intro.size() + prompt_separator.size() + recent_size > max_bytes) {
        recent_size -= recent[first].size() + 2;
        ++first;
    }

    std::vector<std::string> parts = std::move(head);
    // When every entry was dropped, the intro is left out as well.
    if (first < recent.size()) {
        parts.push_back(fmt::format("{}{}", recent_intro,
                                    fmt::join(recent.begin() + static_cast<std::ptrdiff_t>(first), recent.end(), "\n\n")));
    }
    parts.push_back(tail);
    return fmt::format("{}", fmt::join(parts, prompt_separator));
}

void start_queued_message(App& app, QueuedMessage message) {
    // Busy state is set before the program lookup, so a start failure below ends a run that is
    // already marked current.
    app.run.busy = true;
    app.run.current_task_id = message.seq;
    app.run_started_at = Clock::now();
    app.spinner_frame = 0;
    append_message(app, make_message(MessageRole::User, message.text));
    append_message(app, make_message(MessageRole::Assistant, ""));
    app.awaiting_first_output = true;
    const std::string shown = trimmed(message.text);
    log_event(app, "user_message", shown);
    const std::string loop_label = message.loop_state ? fmt::format(" [loop:{}]", message.loop_state->round) : "";
    app.run.status_label = fmt::format("正在执行 #{}{}，模型 {}，Esc 取消当前任务", message.seq, loop_label,
                                       current_model_name(app));
    log_event(app, "queue_start", fmt::format("#{} {}", message.seq, shown));

    // A program set on the app takes precedence over looking up the running program's path.
    const auto program = app.task_program ? app.task_program : child_program();
    if (!program) {
        send_start_failure(app, message);
        return;
    }
    ChildCommand command{*program,
                         child_arguments(build_task_prompt(app, message.text), app.execution_mode, message.approval,
                                         child_max_iterations(app.workspace)),
                         app.workspace, app.task_time_limit};
    // Shared between app.run.running_child and the chat thread, so that cancel_active_task can
    // request a stop while the thread runs the child.
    auto child = std::make_shared<RunningChild>();
    app.run.running_child = child;
    try {
        spawn_chat_task(app, std::move(command), std::move(child), message.seq, message.text, message.loop_state);
    } catch (const std::exception&) {
        // The system refused a thread: the run ends as one that could not start.
        send_start_failure(app, message);
    }
}

void cancel_active_task(App& app) {
    if (!app.run.current_task_id) return;
    const std::uint64_t id = *app.run.current_task_id;
    // The id is recorded before the stop is requested. A queued message that has not started is
    // not affected.
    app.cancelled_task_ids.insert(id);
    app.run.status_label = fmt::format("正在取消任务 #{}...", id);
    log_event(app, "cancel_requested", fmt::format("#{}", id));
    if (app.run.running_child) app.run.running_child->stop.request_stop();
}

void cancel_command(App& app) {
    // While a task runs, /cancel touches only that task and leaves the waiting queue as it is.
    if (app.run.busy) {
        cancel_active_task(app);
        return;
    }
    if (app.run.queue.empty()) {
        push_system_message(app, "当前没有正在执行或等待中的任务。");
        return;
    }
    const std::size_t n = app.run.queue.size();
    app.run.queue.clear();
    push_system_message(app, fmt::format("已清空等待队列，共移除 {} 项。", n));
}

void kill_running_child(App& app) {
    // Unlike cancel_active_task, this records no cancelled id and sets no status label.
    if (app.run.running_child) app.run.running_child->stop.request_stop();
}

bool refuse_while_task_runs(App& app, std::string_view action) {
    // Keyed on current_task_id, not on busy.
    if (!app.run.current_task_id) return false;
    push_system_message(app, fmt::format("当前有任务正在执行，请等待完成后再{}。", action));
    return true;
}

}  // namespace zovane::cli::tui

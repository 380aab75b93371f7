/*
 * Applies a finished task run's result to the UI state and decides what runs next.
 * handle_chat_completed first sets apart cancelled and non-current runs. For the current run it
 * records the answer, any pending question or approval, usage, durations and plan, then ends the
 * run through end_task_run. Afterwards it may re-run the message with approval already granted for
 * its directory, or queue the next /loop round and start the front of the message queue. None of
 * these happen while the run waits for the user. Loop progress travels in the LoopState that comes
 * back with each completed run.
 */
#include "tui/run_completion.hpp"

#include <fmt/format.h>

#include <limits>
#include <utility>

#include "json/tree.hpp"
#include "runner/learned_summary.hpp"
#include "text.hpp"
#include "tui/app_helpers.hpp"
#include "tui/interaction.hpp"
#include "tui/message_ops.hpp"
#include "tui/session_stats.hpp"
#include "tui/session_store.hpp"
#include "tui/task_runtime.hpp"

namespace zovane::cli::tui {

namespace text = platform::text;
using Tree = platform::json::Tree;
using kernel::execution::TaskRunState;

namespace {

constexpr std::string_view default_question = "需要用户回答后继续执行。";

// Keeps the round and failure counters from wrapping to zero at the type's maximum.
std::uint32_t saturating_inc(std::uint32_t v) { return v == std::numeric_limits<std::uint32_t>::max() ? v : v + 1; }

void start_front_of_queue(App& app) {
    // Does nothing while a run is busy, so queued messages start one at a time in arrival order.
    if (app.run.busy || app.run.queue.empty()) return;
    QueuedMessage next = std::move(app.run.queue.front());
    app.run.queue.pop_front();
    start_queued_message(app, std::move(next));
}

// Yields nothing for a non-object, a missing key or a non-string value, so callers can fall back
// with value_or.
std::optional<std::string> string_at(const Tree& v, const char* key) {
    if (!v.is_object()) return std::nullopt;
    const auto it = v.find(key);
    if (it == v.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Enters the question or approval mode; true when the approval was granted already this session
// and the message is to run again with approval once the run has ended.
bool enter_question_mode(App& app, const std::string& message, const Tree& pending) {
    // Works on a copy so the stored question can carry the original message under "task_prompt"
    // for approvals.
    Tree q = pending;
    const bool approval = string_at(q, "kind") == "tool_approval";
    if (approval) q["task_prompt"] = message;
    std::optional<PendingApprovalRequest> request;
    if (approval) {
        std::optional<std::string> directory;
        const auto args = q.find("args");
        if (args != q.end()) {
            // The directory comes from args.path resolved against the workspace. Without such a
            // path, the session-grant shortcut below cannot apply.
            if (const auto path = string_at(*args, "path")) directory = resolve_approval_directory(app.workspace, *path);
        }
        request = PendingApprovalRequest{message, string_at(q, "tool_name").value_or(""), std::move(directory)};
    }

    // A directory this session already granted is not asked about again.
    if (request && request->directory && session_grants(app, *request->directory)) {
        // The question state is cleared and true is returned, so the caller re-sends the message
        // with approval after the run ends.
        clear_pending_question_state(app);
        push_system_message(app, fmt::format("已允许工具 {} 在本会话内继续请求并执行授权操作，正在继续任务。\n本会话已授权目录: {}",
                                             request->tool_name, *request->directory));
        return true;
    }

    std::vector<PendingQuestionItem> items;
    const auto questions = q.is_object() ? q.find("questions") : q.end();
    // A "questions" array yields one item per element, and any other shape is parsed as a single
    // question. An empty array leaves items empty, and the fallback below then adds one item from
    // "question" or the default text.
    if (q.is_object() && questions != q.end() && questions->is_array()) {
        for (const Tree& e : *questions) items.push_back(parse_pending_question_item(e));
    } else {
        items.push_back(parse_pending_question_item(q));
    }
    if (items.empty()) {
        items.push_back(PendingQuestionItem{string_at(q, "question").value_or(std::string(default_question)), {}, false});
    }
    const std::string question = string_at(q, "question").value_or(std::string(default_question));
    app.interaction.pending_question = std::make_shared<const Tree>(std::move(q));
    begin_pending_interaction(app, std::move(items), std::move(request));
    push_system_message(
        app, fmt::format("当前任务等待用户回答。可在等待问题面板中选择或输入自定义回答；Esc 返回聊天后普通输入会进入等待队列：{}",
                         question));
    return false;
}

void add_usage(ModelUsage& u, const kernel::model::provider::ChatUsage& run, std::optional<double> cost) {
    // Counts one request per run that reported usage. Cost is added only when the run could be
    // priced, so the cost total may cover fewer requests than the token totals.
    u.requests += 1;
    u.prompt_tokens += run.prompt_tokens;
    u.completion_tokens += run.completion_tokens;
    u.total_tokens += run.total_tokens;
    if (cost) u.cost += *cost;
}

std::optional<double> run_cost(const App& app, const kernel::model::provider::ChatUsage& usage) {
    if (!app.current_provider) return std::nullopt;
    try {
        const auto spec = app.config_store.provider(app.current_provider->name);
        if (!spec) return std::nullopt;
        const auto rule = spec->models.find(app.current_provider->config.model);
        if (rule == spec->models.end() || !rule->second.pricing) return std::nullopt;
        const auto& price = *rule->second.pricing;
        // Prices are per million tokens: 200000 prompt tokens at 3.0 and 50000 completion tokens
        // at 15.0 cost 0.6 + 0.75 = 1.35.
        return static_cast<double>(usage.prompt_tokens) / 1'000'000.0 * price.input_per_million +
               static_cast<double>(usage.completion_tokens) / 1'000'000.0 * price.output_per_million;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void record_usage(App& app, const kernel::model::provider::ChatUsage& usage) {
    const std::string model = current_model_name(app);
    const auto cost = run_cost(app, usage);
    add_usage(app.session_usage, usage, cost);
    // operator[] creates the per-model entry on its first use.
    add_usage(app.usage_by_model[model], usage, cost);
}

void take_plan(App& app, const std::string& message, const kernel::schema::Plan& plan) {
    // Steps start as Pending. Only in Plan mode does the plan wait for confirmation; in other
    // modes it is only announced.
    TodoPlan todo{message, {}, app.execution_mode != ExecutionMode::Plan};
    for (const auto& step : plan.steps) todo.items.push_back(TodoItem{step.description, step.id, TodoStatus::Pending});
    const std::size_t n = todo.items.size();
    app.todo_plan = std::move(todo);
    if (app.execution_mode != ExecutionMode::Plan) {
        push_system_message(
            app, fmt::format("已生成 todo 计划，共 {} 项。后续由 AI 在回复中自行推进；右侧面板可查看进度。", n));
    } else {
        app.pending_interaction = 1;
        app.ui_mode = mode::todo_confirmation;
        push_system_message(
            app, fmt::format("已生成 todo 计划，共 {} 项。按 Enter 或输入 /todo confirm 后会自动切换到 Yolo 模式执行。", n));
    }
}

void continue_loop(App& app, const LoopState& loop, RunStatus status) {
    const ApprovalKind approval = default_approval(app);
    if (status == RunStatus::Completed) {
        // A completed round resets the failure count to 0 and starts the next round up to
        // max_rounds. With /loop's limit of 10, the round after round 10 is refused.
        const std::uint32_t next = saturating_inc(loop.round);
        if (next > loop.max_rounds) {
            push_system_message(app, fmt::format("循环任务已达到最大轮次上限 {} 次，自动停止。", loop.max_rounds));
            return;
        }
        enqueue_or_start_message_with_approval_and_loop(app, loop_instruction(loop.task), approval,
                                                        LoopState{loop.task, next, loop.max_rounds, 0});
        // Reports loop.round, the round that just finished, not next.
        push_system_message(app, fmt::format("循环任务已完成第 {} 轮，继续下一轮。", loop.round));
        return;
    }
    const std::uint32_t failures = saturating_inc(loop.failures);
    // The third consecutive failure stops the loop. The first and second failures each add a
    // different reflection hint to the next instruction. Failed rounds still advance the round
    // number but are not checked against max_rounds.
    if (failures > 2) {
        push_system_message(app, fmt::format("循环任务已连续失败 {} 次，自动停止。修复后可重新执行 /loop。", failures));
        return;
    }
    const std::string_view hint = failures == 1 ? "上一轮执行遇到问题，请重新审视任务需求，换一种方案尝试。"
                                                : "已连续两轮失败，请深入分析失败原因，检查是否有根本性问题。";
    enqueue_or_start_message_with_approval_and_loop(
        app,
        fmt::format("循环执行下面的任务，持续检查结果并修复问题，直到任务达到可用完成态。\n\n反思提示：{}\n\n任务：{}", hint,
                    loop.task),
        approval, LoopState{loop.task, saturating_inc(loop.round), loop.max_rounds, failures});
    push_system_message(app, fmt::format("循环任务本轮失败（累计 {} 次），注入反思信号后继续下一轮。", failures));
}

}  // namespace

RunStatus run_status(const ChildRunResult& result) {
    // A missing run record or state is Failed, as is the Failed state itself.
    if (!result.task_run || !result.task_run->state) return RunStatus::Failed;
    switch (*result.task_run->state) {
        case TaskRunState::Completed: return RunStatus::Completed;
        case TaskRunState::WaitingForUser: return RunStatus::WaitingForUser;
        case TaskRunState::WaitingForApproval: return RunStatus::WaitingForApproval;
        case TaskRunState::Failed: break;
    }
    return RunStatus::Failed;
}

std::string loop_instruction(const std::string& task) {
    return fmt::format("循环执行下面的任务，持续检查结果并修复问题，直到任务达到可用完成态：{}", task);
}

void loop_command(App& app, const std::string& input) {
    // Takes the trimmed text after the first "/loop" anywhere in the input. Input without "/loop",
    // or with nothing after it, gets the usage message.
    const auto at = input.find("/loop");
    const std::string task(text::trim(at == std::string::npos ? std::string_view{} : std::string_view(input).substr(at + 5)));
    if (task.empty()) {
        push_system_message(app, "用法: /loop <任务描述>");
        return;
    }
    push_system_message(
        app, fmt::format("已开始循环执行任务。每轮完成后会自动继续，直到你取消、任务失败，或任务进入等待用户状态：{}", task));
    enqueue_or_start_message_with_approval_and_loop(app, loop_instruction(task), default_approval(app),
                                                    LoopState{task, 1, 10, 0});
}

void end_task_run(App& app) {
    // Clears every per-run field and jumps the transcript to the bottom so the next output is
    // followed.
    app.run.running_child.reset();
    app.run.busy = false;
    app.run.current_task_id.reset();
    app.run_started_at.reset();
    app.spinner_frame = 0;
    app.awaiting_first_output = false;
    app.run.status_label.clear();
    app.follow_bottom = true;
    app.message_scroll = message_scroll_max(app);
}

void handle_chat_completed(App& app, async_result::ChatCompleted c) {
    const bool current = app.run.current_task_id == c.task_id;
    // A cancelled run's id is consumed here. If that run is no longer current, its result is
    // dropped silently; if it is current, the run ends and the queue moves on.
    if (app.cancelled_task_ids.erase(c.task_id) > 0) {
        if (!current) return;
        end_task_run(app);
        push_system_message(app, fmt::format("已取消任务 #{}: {}", c.task_id, c.message));
        log_event(app, "task_canceled", fmt::format("#{} {}", c.task_id, text::trim(c.message)));
        start_front_of_queue(app);
        return;
    }
    ChildRunResult& r = c.result;
    const RunStatus status = run_status(r);
    const MessageRole role = status == RunStatus::Failed ? MessageRole::System : MessageRole::Assistant;

    // Only the current run owns the run state; any other result only shows its answer.
    if (!current) {
        append_message(app, make_message(role, std::move(r.text)));
        save_current_session(app);
        return;
    }

    app.awaiting_first_output = false;
    // A trailing assistant message is replaced rather than added to, and the message caches are
    // invalidated because content changed in place. A failed run's text replaces it as a system
    // message.
    if (!app.messages.empty() && app.messages.back().role == MessageRole::Assistant) {
        app.messages.back() = make_message(role, r.text);
        invalidate_message_caches(app);
    } else {
        append_message(app, make_message(role, r.text));
    }
    if (auto summary = runner::format_learned_facts_summary(r.learned_facts)) push_system_message(app, std::move(*summary));
    log_event(app, "assistant_response", app.messages.empty() ? std::string_view{} : app.messages.back().content);

    bool approved_again = false;
    if (r.pending_question) {
        approved_again = enter_question_mode(app, c.message, *r.pending_question);
    } else {
        // A result with no pending question clears any earlier question state.
        clear_pending_question_state(app);
    }
    if (r.usage) record_usage(app, *r.usage);
    app.api_duration_ms += r.api_duration_ms;
    app.tool_duration_ms += r.tool_duration_ms;
    app.total_duration_ms += r.total_duration_ms;

    // Marks as completed only the first running to-do item whose text equals the sent message.
    if (app.todo_plan) {
        for (TodoItem& item : app.todo_plan->items) {
            if (item.content == c.message && item.status == TodoStatus::Running) {
                item.status = TodoStatus::Completed;
                break;
            }
        }
    }
    if (r.plan) take_plan(app, c.message, *r.plan);

    // end_task_run clears busy before any follow-up is started, which start_front_of_queue
    // requires.
    end_task_run(app);
    if (approved_again) {
        // The loop state is not carried into the approved re-run, so a /loop ends here.
        enqueue_or_start_message_with_approval_and_loop(app, c.message, ApprovalKind::Approve, std::nullopt);
        return;
    }
    // A run waiting for an answer or approval starts nothing else: the loop stops and the queue
    // waits.
    if (status == RunStatus::WaitingForUser || status == RunStatus::WaitingForApproval) return;
    if (c.loop_state) continue_loop(app, *c.loop_state, status);
    start_front_of_queue(app);
}

}  // namespace zovane::cli::tui

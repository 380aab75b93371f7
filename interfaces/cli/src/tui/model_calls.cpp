/*
 * Runs the UI's own one-shot model calls: compressing the conversation into a summary, and
 * rewriting the typed input. Both get the provider from ui_model_provider and stop early when the
 * task run would refuse it. Both then join template text and material into a prompt and send it
 * through run_simple_chat_prompt on start_command_worker. The ContextCompressed or InputOptimized
 * result comes back to its apply function. An optimization then waits as a preview until Enter
 * installs it, and Ctrl+Z can restore the original while the input is unchanged.
 */
#include "tui/model_calls.hpp"

#include <fmt/format.h>

#include "error.hpp"
#include "provider/client.hpp"
#include "provider_runtime.hpp"
#include "runner/attempt.hpp"
#include "text.hpp"
#include "tui/command_workers.hpp"
#include "tui/formatting.hpp"
#include "tui/message_ops.hpp"
#include "tui/picker_actions.hpp"
#include "tui/session_stats.hpp"
#include "tui/session_store.hpp"

namespace zovane::cli::tui {

namespace text = platform::text;
using kernel::model::provider::ModelProvider;

namespace {

// The App's templates are used only when their compression text is set. Otherwise both prompts
// come from the built-in pair, which is built once on first use.
const PromptTemplate& templates(const App& app) {
    static const PromptTemplate defaults = user_prompt_template();
    return app.prompt_templates.compression.empty() ? defaults : app.prompt_templates;
}

// Nothing when the task run could call `provider`, else why not.
std::optional<std::string> unusable_provider(const ModelProvider& provider) {
    if (runner::provider_is_usable(provider)) return std::nullopt;
    return std::string(runner::no_provider_text);
}

// Every run of whitespace, newlines included, becomes one space: "fix\n  the bug" becomes "fix the
// bug".
std::string one_line(std::string_view s) {
    std::string out;
    for (const auto word : text::split_whitespace(s)) {
        if (!out.empty()) out += ' ';
        out += word;
    }
    return out;
}

}  // namespace

PromptTemplate user_prompt_template() {
    return {
        "请将下面这段用户输入整理为更清晰、更可执行的编程任务描述，保留原始意图，直接输出改写后的任务文本：",
        "请你作为当前会话的上下文压缩器，对下面的历史对话做智能语义分析与压缩，输出高质量、可恢复上下文的结构化摘要。\n"
        "输出要求：\n1. 只输出摘要正文，不要添加解释。\n2. 使用以下固定结构与标题：\n[会话目标]\n- ...\n[核心意图]\n- ...\n"
        "[关键操作]\n- ...\n[重要实体]\n- ...\n[当前状态]\n- ...\n[未完成事项]\n- ...\n[约束与偏好]\n- ...\n"
        "3. 提取用户真实目标、已经完成的关键操作、重要文件/模块/链接/命令、当前阻塞点与后续衔接信息。\n"
        "4. 删除闲聊、重复表述和低价值细节，保留后续继续工作所需的事实与决策。\n"
        "5. 如果历史里已有摘要，请与新对话合并，输出一份更新后的完整摘要。\n\n待压缩内容：",
    };
}

ModelProvider ui_model_provider(const App& app) {
    if (app.current_provider) return app.current_provider->config.to_model_provider();
    return provider_runtime::resolve_provider(app.workspace);
}

// A reply that is blank after trimming throws platform::Error carrying `empty_answer`, so callers
// treat an empty answer like any other failure.
std::string run_simple_chat_prompt(const ModelProvider& provider, std::string prompt, std::string_view empty_answer) {
    const runtime::provider::ProviderClient client;
    const std::string answer = client.simple_chat(provider, std::move(prompt));
    const std::string_view trimmed = text::trim(answer);
    if (trimmed.empty()) throw platform::Error(std::string(empty_answer));
    return std::string(trimmed);
}

std::optional<std::string> compression_history(const App& app) {
    std::vector<const Message*> taken;
    // Only user and assistant entries count. System notices are neither sent nor counted toward
    // the minimum of three.
    for (const Message& m : app.messages)
        if (m.role == MessageRole::User || m.role == MessageRole::Assistant) taken.push_back(&m);
    if (taken.size() < 3) return std::nullopt;
    std::vector<std::string> lines;
    // A non-blank earlier summary goes first, so the model can merge it with the new history.
    if (app.session_summary && !text::trim(*app.session_summary).empty()) {
        lines.emplace_back("[已有摘要]");
        lines.emplace_back(text::trim(*app.session_summary));
    }
    lines.emplace_back("[历史对话]");
    // Each entry is flattened to one line and cut to 600 characters.
    for (const Message* m : taken)
        lines.push_back(fmt::format("- {}: {}", m->role == MessageRole::User ? "用户" : "助手",
                                    text::take_chars(one_line(m->content), 600)));
    return fmt::format("{}", fmt::join(lines, "\n"));
}

void compress_current_context(App& app) {
    if (app.run.busy) {
        push_system_message(app, "当前有任务正在执行，请等待完成后再压缩会话。");
        return;
    }
    const auto history = compression_history(app);
    if (!history) {
        push_system_message(app, "当前会话内容较少，暂时无需压缩。");
        return;
    }
    ModelProvider provider = ui_model_provider(app);
    if (auto problem = unusable_provider(provider)) {
        push_error_message(app, fmt::format("压缩当前会话失败: {}", *problem));
        return;
    }
    std::string prompt = fmt::format("{}\n\n{}", templates(app).compression, *history);
    const std::string model = current_model_name(app);
    // The run is marked busy with no task id. The spinner and status line then show, and commands
    // that test run.busy, such as /update and /compress, refuse until the result arrives.
    app.run.busy = true;
    app.run.current_task_id.reset();
    app.run_started_at = Clock::now();
    app.spinner_frame = 0;
    app.run.status_label = fmt::format("正在压缩当前会话上下文，模型 {}", model);
    // The worker holds its own provider, prompt and model name and reads nothing from the App.
    start_command_worker(app, [provider = std::move(provider), prompt = std::move(prompt), model]() -> AsyncResult {
        try {
            return async_result::ContextCompressed{run_simple_chat_prompt(provider, prompt, "模型未返回可用摘要"), model};
        } catch (const std::exception& e) {
            return async_result::Failed{fmt::format("压缩当前会话失败: {}", e.what()), WorkerKind::ContextCompression};
        }
    });
}

void apply_context_compressed(App& app, async_result::ContextCompressed r) {
    app.run.busy = false;
    app.spinner_frame = 0;
    app.run.status_label.clear();
    app.ui_mode = mode::normal;
    app.session_summary = r.summary;
    Message m = make_message(MessageRole::System,
                             fmt::format("当前会话已通过 {} 完成语义压缩。后续任务会自动携带这份摘要恢复上下文。\n\n摘要预览:\n{}",
                                         r.model_name, r.summary));
    m.timestamp = minute_stamp();
    replace_messages(app, {std::move(m)});
    app.run.queue.clear();
    app.todo_plan.reset();
    app.run.current_task_id.reset();
    app.run_started_at.reset();
    save_current_session(app);
    scroll_to_bottom(app);
}

void start_input_optimization(App& app) {
    const std::string typed(text::trim(app.input));
    if (typed.empty()) return;
    ModelProvider provider = ui_model_provider(app);
    if (auto problem = unusable_provider(provider)) {
        push_error_message(app, fmt::format("优化当前输入失败: {}", *problem));
        return;
    }
    // Unlike compression, this does not set run.busy; only the status label changes.
    app.run.status_label = "正在使用当前模型优化输入...";
    std::string prompt = fmt::format("{}\n\n{}", templates(app).input_optimization, typed);
    // The trimmed original travels with the worker, so the preview and the undo keep the text that
    // was sent even if the input box changes meanwhile.
    start_command_worker(app, [provider = std::move(provider), prompt = std::move(prompt), typed,
                               model = current_model_name(app)]() -> AsyncResult {
        try {
            return async_result::InputOptimized{typed, run_simple_chat_prompt(provider, prompt), model};
        } catch (const std::exception& e) {
            return async_result::Failed{fmt::format("优化当前输入失败: {}", e.what()), WorkerKind::InputOptimization};
        }
    });
    push_system_message(app, "正在优化当前输入...");
}

void apply_input_optimized(App& app, async_result::InputOptimized r) {
    // The status label is shared with a task run, so it is cleared only when no task run is in
    // progress.
    if (!task_run_in_progress(app)) app.run.status_label.clear();
    const std::string model = r.model_name;
    app.pending_input_optimization = PendingInputOptimizationPreview{std::move(r.original), std::move(r.optimized), model};
    app.ui_mode = mode::optimization_preview;
    push_system_message(app, fmt::format("{} 已返回输入优化建议，按 Enter 应用，按 Esc 取消。", model));
}

void apply_pending_input_optimization(App& app) {
    app.ui_mode = mode::normal;
    if (!app.pending_input_optimization) return;
    // Taking the preview out leaves nothing pending, so a second Enter does nothing. The snapshot
    // stored next is what Ctrl+Z restores.
    auto preview = *std::exchange(app.pending_input_optimization, std::nullopt);
    app.input = preview.optimized;
    const std::string model = preview.model_name;
    app.last_input_optimization = InputOptimizationSnapshot{std::move(preview.original), std::move(preview.optimized), model};
    push_success_message(app, fmt::format("已使用 {} 优化当前输入，Ctrl+Z 可撤回", model));
}

void undo_last_input_optimization(App& app) {
    if (!app.last_input_optimization) {
        push_system_message(app, "当前没有可撤回的输入优化记录。");
        return;
    }
    // Undo works only while the input still holds exactly the optimized text. After any edit, both
    // the user's text and the snapshot stay as they are.
    if (app.input != app.last_input_optimization->optimized) {
        push_system_message(app, "当前输入已变化，保留现有内容。请手动调整后继续。");
        return;
    }
    auto snapshot = *std::exchange(app.last_input_optimization, std::nullopt);
    app.input = std::move(snapshot.original);
    push_success_message(app, fmt::format("已撤回 {} 的输入优化", snapshot.model_name));
}

}  // namespace zovane::cli::tui

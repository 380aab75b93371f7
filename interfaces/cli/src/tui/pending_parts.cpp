// Entry points of the task runs that the UI core calls but does not itself carry out. Until
// those modules are built each one says so plainly in the transcript; none pretends to have done
// its work.
#include <fmt/format.h>

#include "text.hpp"
#include "tui/interaction.hpp"
#include "tui/local_commands.hpp"
#include "tui/provider_actions.hpp"
#include "tui/message_ops.hpp"
#include "tui/send_actions.hpp"
#include "tui/session_store.hpp"
#include "tui/task_runtime.hpp"

namespace zovane::cli::tui {

namespace {
constexpr std::string_view not_built = "task runs are not built in this build yet";
}  // namespace

// Build mode asks for approval unless the session auto-approves edits. Every other mode approves
// outright. For example, Build with auto-approve off gives Prompt, and Plan or any other mode
// gives Approve.
ApprovalKind default_approval(const App& app) {
    return app.execution_mode != ExecutionMode::Build || app.session_auto_approve_edits ? ApprovalKind::Approve
                                                                                         : ApprovalKind::Prompt;
}

// Bumps the queue sequence and records the user's text in the transcript before it posts the
// not-built error, so what was typed stays visible even though no task starts.
void enqueue_or_start_message_with_approval_and_loop(App& app, std::string text, ApprovalKind, std::optional<LoopState>) {
    app.next_queue_seq += 1;
    append_message(app, make_message(MessageRole::User, std::move(text)));
    push_error_message(app, std::string(not_built));
}

void enqueue_or_start_message(App& app, std::string text) {
    enqueue_or_start_message_with_approval_and_loop(app, std::move(text), default_approval(app), std::nullopt);
}

void cancel_active_task(App& app) { push_error_message(app, std::string(not_built)); }

void cancel_command(App& app) { push_error_message(app, std::string(not_built)); }

// Returns true only while a task id is set, after posting a notice that names the blocked action.
// Callers stop their own work when it returns true.
bool refuse_while_task_runs(App& app, std::string_view action) {
    if (!app.run.current_task_id) return false;
    push_system_message(app, fmt::format("当前有任务正在执行，请等待完成后再使用 {}。", action));
    return true;
}

// Provider input routing gets the key first. After that, only normal mode with non-empty input
// goes on, and local commands are consumed before any history entry is made.
void send_message(App& app) {
    if (route_provider_input(app)) return;
    if (app.ui_mode != mode::normal) return;
    if (app.input.empty()) return;
    if (handle_local_command(app, app.input)) return;
    const std::string_view trimmed = platform::text::trim(app.input);
    // History keeps the trimmed text and skips input that is only whitespace. The untrimmed input
    // is what gets decorated and sent.
    if (!trimmed.empty()) app.history.emplace_back(trimmed);
    app.history_index.reset();
    app.input_before_history.clear();
    std::string text = decorate_pending_answer(app, app.input);
    app.input.clear();
    enqueue_or_start_message(app, std::move(text));
    // The session is saved after the message is appended, so the saved transcript includes the
    // user's line and the error that follows it.
    save_current_session(app);
    scroll_to_bottom(app);
}

}  // namespace zovane::cli::tui

// Entry points of the task runs and the command set that the UI core calls but does not itself
// carry out. Until those modules are built each one says so plainly in the transcript; none
// pretends to have done its work.
#include <fmt/format.h>

#include "text.hpp"
#include "tui/interaction.hpp"
#include "tui/local_commands.hpp"
#include "tui/message_ops.hpp"
#include "tui/picker_actions.hpp"
#include "tui/send_actions.hpp"
#include "tui/session_store.hpp"
#include "tui/task_runtime.hpp"

namespace zovane::cli::tui {

namespace {
constexpr std::string_view not_built = "task runs are not built in this build yet";
constexpr std::string_view command_not_built = "this command is not built in this build yet";
}  // namespace

ApprovalKind default_approval(const App& app) {
    return app.execution_mode != ExecutionMode::Build || app.session_auto_approve_edits ? ApprovalKind::Approve
                                                                                         : ApprovalKind::Prompt;
}

void enqueue_or_start_message_with_approval_and_loop(App& app, std::string text, ApprovalKind, std::optional<LoopState>) {
    app.next_queue_seq += 1;
    append_message(app, make_message(MessageRole::User, std::move(text)));
    push_error_message(app, std::string(not_built));
}

void enqueue_or_start_message(App& app, std::string text) {
    enqueue_or_start_message_with_approval_and_loop(app, std::move(text), default_approval(app), std::nullopt);
}

void cancel_active_task(App& app) { push_error_message(app, std::string(not_built)); }

bool handle_local_command(App& app, const std::string& input) {
    const std::string_view line = platform::text::trim(input);
    if (line.empty() || line.front() != '/') return false;
    push_error_message(app, std::string(command_not_built));
    app.input.clear();
    return true;
}

void send_message(App& app) {
    if (app.ui_mode != mode::normal) {
        push_error_message(app, std::string(command_not_built));
        app.ui_mode = mode::normal;
        app.input.clear();
        return;
    }
    if (app.input.empty()) return;
    if (handle_local_command(app, app.input)) return;
    const std::string_view trimmed = platform::text::trim(app.input);
    if (!trimmed.empty()) app.history.emplace_back(trimmed);
    app.history_index.reset();
    app.input_before_history.clear();
    std::string text = decorate_pending_answer(app, app.input);
    app.input.clear();
    enqueue_or_start_message(app, std::move(text));
    save_current_session(app);
    scroll_to_bottom(app);
}

void filter_level1_commands(App&) {}
void filter_sub_commands(App&) {}

void confirm_level1_selection(App& app) {
    if (app.palette_selected < app.filtered_commands.size()) app.input = app.filtered_commands[app.palette_selected].name;
    app.ui_mode = mode::normal;
    app.filtered_commands.clear();
    app.palette_selected = 0;
    send_message(app);
}

void confirm_sub_selection(App& app) {
    app.ui_mode = mode::normal;
    app.subcommand_rows.clear();
    app.selected_command.reset();
    send_message(app);
}

void confirm_command_mode(App& app) {
    app.ui_mode = mode::normal;
    app.input.clear();
    push_error_message(app, std::string(command_not_built));
}

void start_input_optimization(App& app) { push_error_message(app, std::string(command_not_built)); }
void undo_last_input_optimization(App&) {}
void start_provider_rename(App& app) { confirm_command_mode(app); }
void remove_selected_provider(App& app) { confirm_command_mode(app); }
void toggle_config_scope(App& app) { confirm_command_mode(app); }

}  // namespace zovane::cli::tui

/*
 * Handles the Enter key. In normal mode the input becomes a command or a chat message; in the
 * login, provider-picker, provider-rename and model-picker modes it goes to the provider flow.
 */
#include "tui/send_actions.hpp"

#include "text.hpp"
#include "tui/interaction.hpp"
#include "tui/local_commands.hpp"
#include "tui/message_ops.hpp"
#include "tui/provider_actions.hpp"
#include "tui/session_store.hpp"
#include "tui/task_runtime.hpp"

namespace zovane::cli::tui {

namespace {

void send_normal_input(App& app) {
    const std::string raw = app.input;
    if (raw.empty()) return;
    // These change the provider or model a running task was started with: refused until it ends.
    if (raw == "/login") return refuse_while_task_runs(app, "登录 provider") ? void() : start_login(app);
    if (raw == "/models") return refuse_while_task_runs(app, "切换模型") ? void() : open_model_picker(app);
    if (raw == "/providers") return refuse_while_task_runs(app, "切换 provider") ? void() : open_provider_picker(app);
    if (raw.starts_with("/provider-rename ")) return rename_provider_command(app, raw);
    if (raw.starts_with("/provider-remove ")) return remove_provider_command(app, raw);
    if (handle_local_command(app, raw)) return;

    // History stores the trimmed text, and whitespace-only input is not recorded, though it is
    // still sent.
    if (!platform::text::trim(raw).empty()) app.history.emplace_back(platform::text::trim(raw));
    app.history_index.reset();
    app.input_before_history.clear();
    std::string text = decorate_pending_answer(app, raw);
    // The input box is cleared before the message is queued or started. The session is then saved
    // and the view snapped to the bottom.
    app.input.clear();
    enqueue_or_start_message(app, std::move(text));
    save_current_session(app);
    app.follow_bottom = true;
    app.message_scroll = message_scroll_max(app);
}

}  // namespace

void send_message(App& app) {
    switch (app.ui_mode) {
        case mode::normal:
            send_normal_input(app);
            return;
        case mode::login_name: case mode::login_key: case mode::provider_picker: case mode::provider_rename:
        case mode::model_picker:
            submit_provider_mode_input(app);
            return;
        // Other modes ignore Enter here.
        default:
            return;
    }
}

}  // namespace zovane::cli::tui

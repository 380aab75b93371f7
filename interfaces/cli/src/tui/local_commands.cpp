/*
 * Runs the slash lines the UI answers itself, and the Enter key of its picker and prompt modes.
 * handle_local_command trims the line, asks match_local_command which entry it names, calls that
 * command's handler and then empties the input box. It returns false for a line that matches
 * nothing, and the caller keeps that line. /init, /init-deep and /update call begin_command_busy,
 * then hand their work to start_command_worker; each worker turns a std::exception into an
 * async_result::Failed tagged with its WorkerKind. confirm_command_mode maps the current ui_mode
 * to the action that Enter confirms there.
 */
#include "tui/local_commands.hpp"

#include <fmt/format.h>

#include "cmd/init/mod.hpp"
#include "cmd/update.hpp"
#include "text.hpp"
#include "tui/app_helpers.hpp"
#include "tui/checkpoint_actions.hpp"
#include "tui/command_workers.hpp"
#include "tui/config_actions.hpp"
#include "tui/interaction.hpp"
#include "tui/local_commands_table.hpp"
#include "tui/message_ops.hpp"
#include "tui/mode_actions.hpp"
#include "tui/model_calls.hpp"
#include "tui/picker_actions.hpp"
#include "tui/plugin_actions.hpp"
#include "tui/provider_actions.hpp"
#include "tui/run_completion.hpp"
#include "tui/session_store.hpp"
#include "tui/task_actions.hpp"
#include "tui/task_runtime.hpp"
#include "tui/utility_actions.hpp"

namespace zovane::cli::tui {

namespace text = platform::text;

namespace {

// This needs a question that the running task is waiting on; without one, the line is only
// reported. The answer is everything after the seven characters of "/answer", trimmed, so "/answer
// use tabs" gives "use tabs". A bare "/answer" prints the usage text and resumes nothing.
void answer_command(App& app, std::string_view t) {
    if (!app.interaction.pending_question) {
        push_system_message(app, "当前没有等待回答的任务。");
        return;
    }
    const std::string answer(text::trim(t.substr(std::string_view("/answer").size())));
    if (answer.empty()) push_system_message(app, "用法: /answer <你的回答>");
    else resume_pending_question_with_answer(app, answer);
}

// `deep` separates /init from /init-deep. It picks the name passed to refuse_while_task_runs, the
// busy label, the flag passed to initialize_project and the flag echoed back in InitCompleted.
void init_command(App& app, bool deep) {
    if (refuse_while_task_runs(app, deep ? "/init-deep" : "/init")) return;
    begin_command_busy(app, deep ? "正在生成深度初始化文件..." : "正在生成项目初始化文件...");
    // The worker captures only the workspace, by value, and `deep`, never the App. The exception
    // is caught inside the worker, so a failed initialization comes back as a Failed result rather
    // than escaping it.
    start_command_worker(app, [ws = app.workspace, deep]() -> AsyncResult {
        try {
            cmd::init::initialize_project(ws, deep);
            return async_result::InitCompleted{deep};
        } catch (const std::exception& e) {
            return async_result::Failed{fmt::format("初始化失败: {}", e.what()), WorkerKind::Init};
        }
    });
}

void update_command(App& app, std::string_view line) {
    // This tests run.busy itself rather than calling refuse_while_task_runs, so it posts its own
    // wording.
    if (app.run.busy) {
        push_system_message(app, "当前有任务正在执行，请等待完成后再更新 zovane。");
        return;
    }
    // The whole trimmed line is split, command word included. "/update x" reaches
    // cmd::update::execute as {"/update", "x"}.
    std::vector<std::string> words;
    for (const auto w : text::split_whitespace(line)) words.emplace_back(w);
    begin_command_busy(app, "正在更新 zovane...");
    start_command_worker(app, [words = std::move(words)]() -> AsyncResult {
        try {
            return async_result::UpdateCompleted{cmd::update::execute(words).message};
        } catch (const std::exception& e) {
            return async_result::Failed{fmt::format("更新 zovane 失败: {}", e.what()), WorkerKind::Update};
        }
    });
}

}  // namespace

bool handle_local_command(App& app, const std::string& input) {
    // `t` views this local copy, so the view stays valid even if a handler changes the string that
    // `input` refers to.
    const std::string copy = input;
    const std::string_view t = text::trim(copy);
    const auto command = match_local_command(t);
    // No table entry matched, so the line is not a local command and is left to the caller.
    if (!command) return false;
    using L = LocalCommand;
    switch (*command) {
        case L::Answer: answer_command(app, t); break;
        case L::Init: init_command(app, false); break;
        case L::InitDeep: init_command(app, true); break;
        case L::New: start_new_session(app); break;
        case L::Sessions: open_session_picker(app); break;
        case L::Clear: clear_current_context(app); break;
        case L::Compress: compress_current_context(app); break;
        // /loop and /mode get the untrimmed copy; the other handlers get the trimmed view.
        case L::Loop: loop_command(app, copy); break;
        case L::Mode: mode_command(app, copy); break;
        case L::Mcps: mcp_command(app, t); break;
        case L::Profile: profile_command(app, t); break;
        case L::Plugin: plugin_command(app, t); break;
        case L::Checkpoint: checkpoint_command(app, t); break;
        case L::Skills: case L::Skill: skills_command(app, t); break;
        case L::Tools: tools_command(app); break;
        case L::Status: status_command(app); break;
        case L::Doctor: doctor_command(app); break;
        case L::Prompt: prompt_command(app, t); break;
        case L::Diff: diff_command(app, t); break;
        case L::Hooks: hooks_command(app); break;
        case L::Ide: ide_command(app, t); break;
        case L::Config: config_command(app, t); break;
        case L::Keybindings: keybindings_command(app); break;
        case L::Outstyle: outstyle_command(app, t); break;
        case L::Vim: vim_command(app, t); break;
        case L::Memory: memory_command(app, t); break;
        case L::Wiki: wiki_command(app, t); break;
        case L::Insight: insight_command(app); break;
        case L::AddDir: add_dir_command(app, t); break;
        case L::Stats: show_usage_stats(app); break;
        case L::CopyLast: copy_last_assistant_message(app); break;
        case L::FoldLast: fold_last_thinking_details(app, false); break;
        case L::ExpandLast: fold_last_thinking_details(app, true); break;
        case L::FoldAll: fold_all_thinking_details(app, false); break;
        case L::ExpandAll: fold_all_thinking_details(app, true); break;
        case L::Theme: theme_command(app, t); break;
        case L::Todo: todo_command(app, t); break;
        case L::Tasks: tasks_command(app, t); break;
        case L::Update: update_command(app, t); break;
        case L::Cancel: cancel_command(app); break;
        case L::Help: push_system_message(app, help_text()); break;
        case L::Quit: app.quit_requested = true; break;
        // This opens the provider picker on its first row, unless refuse_while_task_runs refuses
        // because a task is running.
        case L::ConnectPicker:
            if (!refuse_while_task_runs(app, "/connect")) {
                app.ui_mode = mode::connect_picker;
                app.connect_selected = 0;
            }
            break;
        case L::ConnectNumbered:
            // Its handler empties the input; the key it may carry is never echoed.
            connect_provider_command(app, t);
            return true;
    }
    // Every handled line except a numbered /connect ends with an empty input box, even when its
    // handler only reported an error.
    app.input.clear();
    return true;
}

// The current ui_mode decides what Enter confirms, and each confirm action sets the next mode
// itself. Any mode not listed, such as the execution mode selector, simply returns to normal.
void confirm_command_mode(App& app) {
    switch (app.ui_mode) {
        case mode::theme_picker: confirm_theme_selection(app); return;
        case mode::connect_picker: confirm_connect_picker(app); return;
        case mode::connect_key: finish_connect_key_input(app); return;
        case mode::skill_picker: confirm_skill_selection(app); return;
        case mode::mcp_picker: confirm_mcp_selection(app); return;
        case mode::task_selector: confirm_task_selection(app); return;
        case mode::checkpoint_picker: confirm_checkpoint_selection(app); return;
        case mode::task_input: finish_task_input(app); return;
        case mode::optimization_preview: apply_pending_input_optimization(app); return;
        case mode::todo_confirmation: confirm_todo_plan(app); return;
        case mode::settings_list: confirm_config_entry(app); return;
        case mode::setting_choice: confirm_config_choice(app); return;
        case mode::setting_number: finish_config_number_input(app); return;
        default: app.ui_mode = mode::normal; return;
    }
}

}  // namespace zovane::cli::tui

/*
 * Maps each terminal key event onto the app state according to `ui_mode`. Enter and Esc have their
 * own handlers. The other keys go to the pickers, the message scroll, the input and the question
 * tabs. Character keys pass through an ordered chain of shortcuts before they reach the input:
 * Ctrl+Q, Space in the question mode, '/' on an empty input, the Ctrl keys of the normal mode,
 * Alt+M, r and d in the provider picker, and then the vim keys. Each picker keeps its own selected
 * index, which moves without wrapping; only the question options wrap. Message scrolling shares
 * `message_scroll` and `follow_bottom` between the line and page moves.
 */
#include "tui/key_handlers.hpp"

#include <algorithm>

#include "text.hpp"
#include "tui/app_helpers.hpp"
#include "tui/interaction.hpp"
#include "tui/message_ops.hpp"
#include "tui/mode_actions.hpp"
#include "tui/picker_actions.hpp"
#include "tui/send_actions.hpp"
#include "tui/session_stats.hpp"
#include "tui/session_store.hpp"
#include "tui/task_runtime.hpp"

namespace zovane::cli::tui {

namespace term = platform::terminal;
using term::KeyCode;
using term::KeyModifiers;

namespace {

bool vim_on(const App& app) {
    try {
        // The effective config is read on each h, j, k or l press. A failed load counts as vim
        // mode off.
        return app.config_store.load_effective().vim_mode;
    } catch (const std::exception&) {
        return false;
    }
}

void pop_char(std::string& s) {
    if (s.empty()) return;
    std::size_t i = s.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
    s.erase(i);
}

void refilter(App& app) {
    // Keeps the palette lists matching the input after typing or pasting.
    if (app.ui_mode == mode::palette) filter_level1_commands(app);
    else if (app.ui_mode == mode::sub_palette) filter_sub_commands(app);
}

void type_char(App& app, char32_t c) {
    // Editing the input during the final confirmation leaves it, so the next Enter saves the
    // edited answer instead of submitting.
    if (app.ui_mode == mode::question) app.interaction.final_confirm = false;
    platform::text::append_utf8(app.input, c);
    app.input_follow_cursor = true;
    refilter(app);
}

// Clamps without wrapping. Index 4 in a list of 5 stays at 4 on Down, and index 0 stays at 0 on
// Up. An empty list never moves the index.
void step(std::size_t& index, std::size_t len, int delta) {
    if (delta < 0) index = index > 0 ? index - 1 : 0;
    else if (index + 1 < len) index += 1;
}

void message_line_up(App& app) {
    // While the view follows the bottom, the scroll is first fixed at its maximum, so Up moves one
    // line from what is on screen.
    if (app.follow_bottom) {
        app.message_scroll = message_scroll_max(app);
        app.follow_bottom = false;
    }
    if (app.message_scroll > 0) --app.message_scroll;
}

void message_line_down(App& app) {
    const std::size_t max = message_scroll_max(app);
    // Reaching the maximum turns following back on, so new messages keep the view at the bottom.
    if (app.message_scroll < max) ++app.message_scroll;
    else {
        app.follow_bottom = true;
        app.message_scroll = max;
    }
}

void input_up(App& app) {
    const InputLayout& layout = cached_input_layout(app, input_text_width(app));
    // While the cursor line is not the top visible line, Up scrolls the input view and stops it
    // following the cursor. Only when the cursor is on that line does Up go to history.
    if (layout.cursor_line != app.input_scroll) {
        app.input_follow_cursor = false;
        if (app.input_scroll > 0) --app.input_scroll;
    } else {
        navigate_history_up(app);
    }
}

void input_down(App& app) {
    // On the last visible line Down goes to history; otherwise it scrolls the input.
    if (input_on_last_visible_line(app)) navigate_history_down(app);
    else scroll_input_down(app);
}

// Up (-1) or Down (+1).
void move_selection(App& app, int delta) {
    switch (app.ui_mode) {
        case mode::provider_picker: step(app.provider_selected, app.provider_names.size(), delta); return;
        case mode::model_picker: step(app.model_selected, app.model_options.size(), delta); return;
        case mode::theme_picker: step(app.theme_selected, app.theme_names.size(), delta); return;
        case mode::connect_picker: step(app.connect_selected, app.connect_presets.size(), delta); return;
        case mode::palette: step(app.palette_selected, app.filtered_commands.size(), delta); return;
        case mode::sub_palette: step(app.subcommand_selected, app.subcommand_rows.size(), delta); return;
        case mode::skill_picker: step(app.skill_selected, app.skill_items.size(), delta); return;
        case mode::mcp_picker: step(app.mcp_selected, app.mcp_items.size(), delta); return;
        case mode::task_selector: step(app.task_selected, app.task_options.size(), delta); return;
        case mode::checkpoint_picker: step(app.checkpoint_selected, app.checkpoint_options.size(), delta); return;
        case mode::execution_mode_selector:
            step(app.execution_mode_selected, app.execution_mode_names.size(), delta);
            return;
        case mode::session_picker: step(app.session_selected, app.session_items.size(), delta); return;
        case mode::settings_list: step(app.config_selected, app.config_entries.size(), delta); return;
        case mode::setting_choice: step(app.config_option_selected, app.config_options.size(), delta); return;
        case mode::question: move_pending_option_cursor(app, delta); return;
        case mode::normal:
            // With an empty input the arrows do nothing in the normal mode. History on an empty
            // input is reached only through vim k and j.
            if (app.input.empty()) return;
            if (delta < 0) input_up(app);
            else input_down(app);
            return;
        default: return;
    }
}

void page_up(App& app) {
    if (app.follow_bottom) {
        app.message_scroll = message_scroll_max(app);
        app.follow_bottom = false;
    }
    // Five lines up, stopping at 0.
    app.message_scroll = app.message_scroll > 5 ? app.message_scroll - 5 : 0;
}

void page_down(App& app) {
    // Uses the single-line step so that reaching the bottom turns following back on.
    for (int i = 0; i < 5; ++i) message_line_down(app);
}

void backspace(App& app) {
    switch (app.ui_mode) {
        // The list pickers have no text input, so Backspace is ignored there.
        case mode::provider_picker: case mode::model_picker: case mode::theme_picker: case mode::connect_picker:
        case mode::skill_picker: case mode::mcp_picker: case mode::task_selector: case mode::checkpoint_picker:
        case mode::settings_list: case mode::setting_choice:
            return;
        default: break;
    }
    if (app.ui_mode == mode::question) app.interaction.final_confirm = false;
    pop_char(app.input);
    app.input_follow_cursor = true;
    if (app.ui_mode == mode::palette) {
        // Once the leading '/' is erased, the palette closes to the normal mode.
        if (!app.input.empty() && app.input.front() == '/') {
            filter_level1_commands(app);
        } else {
            app.ui_mode = mode::normal;
            app.filtered_commands.clear();
            app.palette_selected = 0;
        }
    } else if (app.ui_mode == mode::sub_palette) {
        // The sub palette stays open while the input still begins with the command name. With a
        // command named X, "X " becomes "X" and stays, and one more Backspace returns to the
        // palette and filters again.
        if (app.selected_command && app.input.starts_with(app.selected_command->name)) {
            filter_sub_commands(app);
        } else {
            app.ui_mode = mode::palette;
            app.subcommand_rows.clear();
            app.subcommand_selected = 0;
            filter_level1_commands(app);
        }
    }
}

void tab(App& app) {
    if (app.ui_mode == mode::palette) {
        // Tab puts the highlighted command into the input. Simple commands run at once, commands
        // with subcommands open the sub palette after a space, and any other command is only
        // placed in the input.
        if (app.palette_selected >= app.filtered_commands.size()) return;
        const CommandDef cmd = app.filtered_commands[app.palette_selected];
        app.input = cmd.name;
        if (cmd.simple) {
            confirm_level1_selection(app);
        } else if (!cmd.subs.empty()) {
            app.input += ' ';
            app.ui_mode = mode::sub_palette;
            app.subcommand_rows = cmd.subs;
            app.selected_command = cmd;
            app.subcommand_selected = 0;
        }
    } else if (app.ui_mode == mode::sub_palette) {
        if (app.subcommand_selected >= app.subcommand_rows.size()) return;
        const auto words = platform::text::split_whitespace(app.input);
        // The sub palette needs a second word in the input. Right after it opens with "X ", Tab
        // does nothing until more is typed.
        if (words.size() < 2) return;
        const SubCommandDef& sub = app.subcommand_rows[app.subcommand_selected];
        // The first word is kept and the rest is replaced by the subcommand, with a space after it
        // when the subcommand takes input.
        app.input = std::string(words[0]) + " " + sub.name + (sub.with_input ? " " : "");
    } else if (app.ui_mode == mode::settings_list) {
        // In the settings list, Tab switches the config scope instead.
        toggle_config_scope(app);
    }
}

}  // namespace

void handle_paste(App& app, std::string pasted) {
    // Modes that drop pastes leave the input unchanged.
    if (mode::drops_paste(app.ui_mode)) return;
    app.input += pasted;
    app.input_follow_cursor = true;
    refilter(app);
}

void handle_key(App& app, const term::KeyEvent& key) {
    // Only releases are ignored, so both presses and repeats act.
    if (key.kind == term::KeyKind::Release) return;
    const bool ctrl = key.has(KeyModifiers::Control);
    const bool alt = key.has(KeyModifiers::Alt);
    const std::uint8_t m = app.ui_mode;
    switch (key.code) {
        case KeyCode::Enter: handle_enter_key(app); return;
        case KeyCode::Esc: handle_esc_key(app); return;
        case KeyCode::Left:
        case KeyCode::Right:
            // Left and Right only change the question tab; in other modes they do nothing.
            if (m == mode::question) move_pending_question_tab(app, key.code == KeyCode::Left ? -1 : 1);
            return;
        case KeyCode::Up: move_selection(app, -1); return;
        case KeyCode::Down: move_selection(app, 1); return;
        case KeyCode::PageUp: page_up(app); return;
        case KeyCode::PageDown: page_down(app); return;
        case KeyCode::Tab: tab(app); return;
        case KeyCode::Backspace: backspace(app); return;
        case KeyCode::Char: break;
        default: return;
    }
    const char32_t c = key.ch;
    // Ctrl+Q is checked before any mode test, so it quits from every mode.
    if (ctrl && (c == 'q' || c == 'Q')) {
        app.quit_requested = true;
        return;
    }
    // In the question mode a space toggles the option under the cursor and never reaches the
    // input.
    if (c == ' ' && m == mode::question && !ctrl) {
        toggle_pending_option(app);
        return;
    }
    // '/' opens the palette only on an empty input in the normal mode; otherwise it is typed.
    if (c == '/' && !ctrl && m == mode::normal && app.input.empty()) {
        app.ui_mode = mode::palette;
        app.filtered_commands = app.all_commands;
        app.palette_selected = 0;
        app.input = "/";
        app.input_follow_cursor = true;
        return;
    }
    if (ctrl && m == mode::normal) {
        switch (c) {
            case 'a': case 'A':
                // Optimization runs only on non-blank input, and its undo only while no task is
                // running.
                if (!platform::text::trim(app.input).empty()) start_input_optimization(app);
                return;
            case 'z': case 'Z':
                if (!app.run.busy) undo_last_input_optimization(app);
                return;
            case 's': case 'S': toggle_all_thinking_folds(app); return;
            case 't': case 'T': toggle_thinking_feature(app); return;
            default: break;
        }
    }
    if (alt && !ctrl && (c == 'm' || c == 'M') && m == mode::normal) {
        cycle_execution_mode(app);
        return;
    }
    if (!ctrl && m == mode::provider_picker && c == 'r') {
        start_provider_rename(app);
        return;
    }
    if (!ctrl && m == mode::provider_picker && c == 'd') {
        remove_selected_provider(app);
        return;
    }
    // With vim mode on, h, j and k are used up in every mode, and only l outside the palettes
    // falls through to be typed. In the provider picker and the palettes, j and k move the
    // selection; in other non-normal modes, including the other pickers and questions, they scroll
    // the messages.
    if (!ctrl && (c == 'h' || c == 'j' || c == 'k' || c == 'l') && vim_on(app)) {
        const bool picker_like = m == mode::provider_picker || m == mode::palette || m == mode::sub_palette;
        switch (c) {
            case 'k':
                if (m == mode::normal) {
                    if (app.input.empty()) navigate_history_up(app);
                    else input_up(app);
                } else if (picker_like) move_selection(app, -1);
                else message_line_up(app);
                return;
            case 'j':
                if (m == mode::normal) {
                    if (app.input.empty()) navigate_history_down(app);
                    else input_down(app);
                } else if (picker_like) move_selection(app, 1);
                else message_line_down(app);
                return;
            case 'h':
                if (m != mode::normal) cancel_current_mode(app);
                return;
            default:  // 'l'
                if (m == mode::palette) {
                    confirm_level1_selection(app);
                    return;
                }
                if (m == mode::sub_palette) {
                    confirm_sub_selection(app);
                    return;
                }
                break;
        }
    }
    // Ctrl combinations not matched above are dropped, not typed.
    if (ctrl) return;
    type_char(app, c);
}

void handle_enter_key(App& app) {
    switch (app.ui_mode) {
        case mode::normal:
            // While a question (2) or an approval (3) is waiting, Enter on a blank input in the
            // normal mode resumes the task with an empty answer instead of sending a message.
            if ((app.pending_interaction == 2 || app.pending_interaction == 3) && platform::text::trim(app.input).empty())
                resume_pending_question_with_answer(app, "");
            else
                send_message(app);
            return;
        case mode::login_name: case mode::login_key: case mode::provider_picker: case mode::provider_rename:
        case mode::model_picker:
            send_message(app);
            return;
        case mode::palette: confirm_level1_selection(app); return;
        case mode::sub_palette: confirm_sub_selection(app); return;
        case mode::execution_mode_selector:
            // The mode is set to normal before the execution mode is applied. An index outside the
            // list does nothing and the selector stays open.
            if (app.execution_mode_selected < app.execution_mode_names.size()) {
                app.ui_mode = mode::normal;
                apply_execution_mode(app, app.execution_mode_names[app.execution_mode_selected]);
            }
            return;
        case mode::session_picker:
            // The picker closes even when the selected index is out of range and no session is
            // loaded.
            app.ui_mode = mode::normal;
            if (app.session_selected < app.session_items.size())
                load_session_by_id(app, app.session_items[app.session_selected].id, true);
            return;
        case mode::question: submit_pending_question_answer(app); return;
        default: confirm_command_mode(app); return;
    }
}

void handle_esc_key(App& app) {
    switch (app.ui_mode) {
        case mode::normal:
            // Esc first cancels a running task; only when the app is idle does it leave the
            // current mode.
            if (app.run.busy) cancel_active_task(app);
            else cancel_current_mode(app);
            return;
        case mode::palette:
            app.ui_mode = mode::normal;
            app.filtered_commands.clear();
            app.palette_selected = 0;
            app.selected_command.reset();
            app.input.clear();
            return;
        case mode::sub_palette:
            // Returns to the palette with the input reset to the command name. `filtered_commands`
            // is not recomputed here.
            app.ui_mode = mode::palette;
            app.subcommand_rows.clear();
            app.subcommand_selected = 0;
            if (app.selected_command) app.input = app.selected_command->name;
            return;
        case mode::optimization_preview:
            app.pending_input_optimization.reset();
            app.ui_mode = mode::normal;
            push_system_message(app, "已取消本次输入优化预览。");
            return;
        case mode::todo_confirmation:
            // Leaves the waiting plan: `pending_interaction` goes back to 0.
            app.pending_interaction = 0;
            app.ui_mode = mode::normal;
            push_system_message(app, "已退出待办确认态。输入 /todo confirm 可继续执行该计划。");
            return;
        case mode::question: {
            InteractionSession& s = app.interaction;
            // The typed text is saved as the tab's answer, and the question state and
            // `pending_interaction` stay set. The question can then still be answered later, and
            // Enter on a blank input in the normal mode resumes it.
            if (s.current_tab < s.custom_answers.size()) s.custom_answers[s.current_tab] = app.input;
            app.ui_mode = mode::normal;
            app.input.clear();
            push_system_message(app, "已返回聊天输入。使用 /answer <内容> 可继续当前等待问题。");
            return;
        }
        default: cancel_current_mode(app); return;
    }
}

void cancel_current_mode(App& app) {
    // The input and every pending picker action are reset whatever the mode. The per-mode cases
    // then empty that mode's list and report the cancel.
    app.input.clear();
    app.pending_provider_name.reset();
    app.pending_base_url.reset();
    app.pending_skill_action.reset();
    app.pending_mcp_action.reset();
    app.pending_checkpoint_action.reset();
    switch (app.ui_mode) {
        case mode::login_name: case mode::login_key: push_system_message(app, "已取消登录配置"); break;
        case mode::provider_picker: push_system_message(app, "已取消 provider 选择"); break;
        case mode::provider_rename: push_system_message(app, "已取消 provider 重命名"); break;
        case mode::model_picker: push_system_message(app, "已取消模型选择"); break;
        case mode::theme_picker:
            // Only the selected index is reset; `theme_names` is kept.
            app.theme_selected = 0;
            push_system_message(app, "已取消主题选择");
            break;
        case mode::skill_picker:
            app.skill_items.clear();
            app.skill_selected = 0;
            push_system_message(app, "已取消 skills 选择");
            break;
        case mode::mcp_picker:
            app.mcp_items.clear();
            app.mcp_selected = 0;
            push_system_message(app, "已取消 MCP 选择");
            break;
        case mode::task_selector:
            app.task_options.clear();
            app.task_selected = 0;
            app.pending_task_action.reset();
            app.run.editing_task_id.reset();
            push_system_message(app, "已取消任务选择");
            break;
        case mode::checkpoint_picker:
            app.checkpoint_options.clear();
            app.checkpoint_selected = 0;
            push_system_message(app, "已取消检查点选择");
            break;
        case mode::session_picker:
            app.session_items.clear();
            app.session_selected = 0;
            push_system_message(app, "已取消会话切换");
            break;
        case mode::settings_list:
            app.config_entries.clear();
            app.config_selected = 0;
            push_system_message(app, "已取消配置管理");
            break;
        // Setting choices and optimization previews are closed without a message.
        case mode::setting_choice: app.config_options.clear(); break;
        case mode::optimization_preview: app.pending_input_optimization.reset(); break;
        default: break;
    }
    app.config_editing_key.reset();
    app.filtered_commands.clear();
    app.subcommand_rows.clear();
    app.palette_selected = 0;
    app.subcommand_selected = 0;
    app.selected_command.reset();
    app.ui_mode = mode::normal;
}

}  // namespace zovane::cli::tui

/*
 * Switches the execution mode from /mode or the mode selector, stores it as the user's default and
 * reports the change.
 */
#include "tui/mode_actions.hpp"

#include <fmt/format.h>

#include "cmd/config/mod.hpp"
#include "text.hpp"
#include "tui/message_ops.hpp"

namespace zovane::cli::tui {

void apply_execution_mode(App& app, std::string_view name) {
    // Any name other than "build" or "plan" keeps Yolo and its message.
    ExecutionMode m = ExecutionMode::Yolo;
    std::string_view text = "执行模式已切换为 Yolo（自动执行模式）。\nAI 将自动执行，减少确认步骤。";
    if (name == "build") {
        m = ExecutionMode::Build;
        text = "执行模式已切换为 Build（构建模式）。\nAI 将直接执行任务。";
    } else if (name == "plan") {
        m = ExecutionMode::Plan;
        text = "执行模式已切换为 Plan（规划模式）。\nAI 将先规划步骤，再等待确认执行。";
    }
    app.execution_mode = m;
    app.execution_mode_selected = mode_index(m);
    app.ui_mode = mode::normal;
    // The new mode is already in effect at this point. If saving the default fails, the error is
    // posted and the confirmation still follows.
    try {
        cmd::config::set_value(app.workspace, cmd::config::ConfigScope::User, "execution_mode", name);
    } catch (const std::exception& e) {
        push_error_message(app, fmt::format("保存默认执行模式失败: {}", e.what()));
    }
    push_system_message(app, std::string(text));
}

void mode_command(App& app, std::string_view command) {
    const auto words = platform::text::split_whitespace(command);
    // A bare /mode opens the selector on the current mode. Only the second word is read, so "/mode
    // plan now" switches to plan.
    if (words.size() < 2) {
        app.execution_mode_selected = mode_index(app.execution_mode);
        app.ui_mode = mode::execution_mode_selector;
        push_system_message(app, "已打开模式选择器，使用上下键选择，Enter 切换，Esc 取消。");
        return;
    }
    if (words[1] == "plan" || words[1] == "build" || words[1] == "yolo") apply_execution_mode(app, words[1]);
    else push_system_message(app, "用法: /mode plan|build|yolo");
}

}  // namespace zovane::cli::tui

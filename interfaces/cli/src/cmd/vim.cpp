/*
 * Shows or switches vim_mode. Plain show reads the effective record; on/off rewrites only the user
 * config.json; the "project" sub-words read and write the project file. Any word not recognised in
 * either branch falls through to the usage text.
 */
#include "cmd/vim.hpp"

#include <iostream>

#include <fmt/format.h>

#include "cmd/words.hpp"
#include "stores/provider_config.hpp"

namespace zovane::cli::cmd::vim {

namespace {

std::string_view state(bool on) { return on ? "enabled" : "disabled"; }

}  // namespace

std::string render_vim(const std::filesystem::path& root, const std::vector<std::string>& words) {
    const ZoVaneConfigStore store = ZoVaneConfigStore::create(root);
    const ZoVaneConfig effective = store.load_effective();
    const std::string_view first = word_at(words, 0);
    // No words, "show" or "status" all report the effective value, which combines both files.
    if (words.empty() || first == "show" || first == "status")
        return fmt::format(
            "Vim 模式: {}\n说明:\n- 启用后，TUI 列表和消息滚动支持 h/j/k/l\n- j/k: 下/上\n- h: 取消或返回\n- l: 确认或进入",
            state(effective.vim_mode));
    const bool user_on = first == "on" || first == "enable";
    if (user_on || first == "off" || first == "disable") {
        // The user file alone: the effective record would copy the project's model, providers
        // (with their keys) and routing into it.
        ZoVaneConfig user = ZoVaneConfigStore::load_from_path(store.user_path()).value_or(ZoVaneConfig{});
        user.vim_mode = user_on;
        ZoVaneConfigStore::save_to_path(store.user_path(), user);
        return user_on ? "已启用用户级 Vim 模式。" : "已关闭用户级 Vim 模式。";
    }
    // "project" followed by an unknown second word leaves this branch without writing anything and
    // returns the usage text.
    if (first == "project") {
        const std::string_view second = word_at(words, 1);
        ZoVaneConfig project = store.load_or_default();
        if (words.size() < 2 || second == "show" || second == "status")
            return fmt::format("项目级 Vim 模式: {}", state(project.vim_mode));
        const bool on = second == "on" || second == "enable";
        // "clear" counts as off: it writes vim_mode false into the project file rather than
        // removing the setting.
        if (on || second == "off" || second == "disable" || second == "clear") {
            project.vim_mode = on;
            ZoVaneConfigStore::save_to_path(store.project_path(), project);
            return on ? "已启用项目级 Vim 模式。" : "已关闭项目级 Vim 模式。";
        }
    }
    return "用法: /vim [show|on|off|project show|on|off]";
}

void run(std::vector<std::string> words) { std::cout << render_vim(".", words) << '\n'; }

}  // namespace zovane::cli::cmd::vim

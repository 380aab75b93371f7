/*
 * Builds the keybinding help text from a fixed list of general and navigation keys, followed by a
 * Vim navigation section that depends on the vim_mode of the effective config; run prints it for
 * the current folder.
 */
#include "cmd/keybindings.hpp"

#include <iostream>

#include "stores/provider_config.hpp"

namespace zovane::cli::cmd::keybindings {

std::string render_keybindings(const std::filesystem::path& root) {
    const bool vim = ZoVaneConfigStore::create(root).load_effective().vim_mode;
    std::string text =
        "Keybindings\n"
        "通用:\n"
        "- Ctrl+Q: 退出 TUI\n"
        "- Ctrl+A: 优化当前输入\n"
        "- Ctrl+S: 折叠或展开全部助手回复\n"
        "- Ctrl+T: 开启或关闭思考功能\n"
        "- Ctrl+M: 在 plan / build / yolo 间切换执行模式\n"
        "- Ctrl+Z: 撤回输入优化\n"
        "- Esc: 取消当前任务或退出当前选择\n"
        "- /: 打开命令列表\n"
        "\n"
        "导航:\n"
        "- Up / Down: 选择列表项或浏览历史\n"
        "- Enter: 确认\n"
        "- Tab: 补全命令\n"
        "- PageUp / PageDown: 滚动消息\n"
        "\n";
    // Neither branch ends with a newline; run adds one after printing.
    text += vim ? "Vim 导航: enabled\n- h: 返回或取消\n- j: 下移\n- k: 上移\n- l: 确认或进入" : "Vim 导航: disabled";
    return text;
}

void run() { std::cout << render_keybindings(".") << '\n'; }

}  // namespace zovane::cli::cmd::keybindings

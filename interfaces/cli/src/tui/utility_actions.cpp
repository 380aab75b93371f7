/*
 * Slash commands that show information or change view settings. Most render text through a cmd::
 * renderer and post it as a system message; a renderer's exception is posted as an error message
 * after a fixed prefix. Status and doctor render on a worker through start_view_worker, which
 * returns a ViewRendered whose flag marks a failure. The file also builds the tool list, the token
 * and cost table, and the hooks and help texts. It drives theme choice: /theme with a name applies
 * it, /theme without one opens the picker on the current theme, and confirm_theme_selection
 * applies the picked entry.
 */
#include "tui/utility_actions.hpp"

#include <array>
#include <functional>
#include <vector>

#include <fmt/format.h>

#include "cmd/doctor/mod.hpp"
#include "cmd/ide.hpp"
#include "cmd/insight/analysis.hpp"
#include "cmd/keybindings.hpp"
#include "cmd/memory/mod.hpp"
#include "cmd/outstyle/mod.hpp"
#include "cmd/prompt.hpp"
#include "cmd/records.hpp"
#include "cmd/status/mod.hpp"
#include "cmd/vim.hpp"
#include "cmd/wiki.hpp"
#include "error.hpp"
#include "text.hpp"
#include "tools/registry.hpp"
#include "tui/command_workers.hpp"
#include "tui/message_ops.hpp"

namespace zovane::cli::tui {

namespace text = platform::text;

namespace {

// Every word after the command word, split on whitespace: "/vim on" gives {"on"}, and a bare
// command gives an empty list.
std::vector<std::string> arguments(std::string_view line) {
    const auto words = text::split_whitespace(line);
    std::vector<std::string> out;
    for (std::size_t i = 1; i < words.size(); ++i) out.emplace_back(words[i]);
    return out;
}

// One view: its text as a system message, or its failure after `prefix` as an error.
void show_view(App& app, std::string_view prefix, const std::function<std::string()>& render) {
    // Only std::exception is caught; anything else thrown by the renderer leaves this function.
    std::string out;
    try {
        out = render();
    } catch (const std::exception& e) {
        push_error_message(app, fmt::format("{}{}", prefix, e.what()));
        return;
    }
    push_system_message(app, std::move(out));
}

// A view that may wait on the network: rendered on a worker while the spinner turns.
void show_view_on_worker(App& app, std::string prefix, std::string label,
                         std::function<std::string(const stdfs::path&)> render) {
    // The job captures a copy of the workspace path, the prefix and the renderer, and it reads
    // nothing from App itself.
    start_view_worker(app, std::move(label), [root = app.workspace, prefix = std::move(prefix),
                                              render = std::move(render)]() -> AsyncResult {
        try {
            // A false flag marks a normal view; a failure returns the prefix plus the exception
            // text with the flag set to true.
            return async_result::ViewRendered{render(root), false};
        } catch (const std::exception& e) {
            return async_result::ViewRendered{prefix + e.what(), true};
        }
    });
}

// Appends spaces after s, so text is left-aligned. Width is counted in characters, not bytes, and
// longer text is not cut: "abc" at width 5 gives "abc  ".
std::string pad_left(std::string_view s, std::size_t width) {
    const std::size_t n = text::char_count(s);
    return std::string(s) + std::string(n < width ? width - n : 0, ' ');
}

// Puts spaces before s, so numbers line up on the right: "42" at width 6 gives "    42".
std::string pad_right(std::string_view s, std::size_t width) {
    const std::size_t n = text::char_count(s);
    return std::string(n < width ? width - n : 0, ' ') + std::string(s);
}

std::string usage_row(std::string_view label, const ModelUsage& u) {
    // The column widths 28, 6, 12, 12, 12, 12 must match rule() and the header in
    // usage_stats_text, or the columns fall out of line. The label is cut to 28 characters so it
    // cannot widen the first column.
    return fmt::format("{} {} {} {} {} {}", pad_left(truncate_label(label, 28), 28),
                       pad_right(std::to_string(u.requests), 6), pad_right(std::to_string(u.prompt_tokens), 12),
                       pad_right(std::to_string(u.completion_tokens), 12), pad_right(std::to_string(u.total_tokens), 12),
                       pad_right(fmt::format("{:.6f}", u.cost), 12));
}

std::string rule(char c) {
    return fmt::format("{} {} {} {} {} {}", std::string(28, c), std::string(6, c), std::string(12, c),
                       std::string(12, c), std::string(12, c), std::string(12, c));
}

}  // namespace

void ide_command(App& app, std::string_view line) {
    show_view(app, "读取 IDE 配置失败: ", [&] { return cmd::ide::render_ide(app.workspace, arguments(line)); });
}
void vim_command(App& app, std::string_view line) {
    show_view(app, "设置 Vim 模式失败: ", [&] { return cmd::vim::render_vim(app.workspace, arguments(line)); });
}
void diff_command(App& app, std::string_view line) {
    show_view(app, "读取 diff 失败: ", [&] { return cmd::records::render_diff(arguments(line)); });
}
void wiki_command(App& app, std::string_view) {
    show_view(app, "读取 wiki 失败: ", [&] { return cmd::wiki::render_wiki(app.workspace); });
}
void memory_command(App& app, std::string_view line) {
    show_view(app, "读取记忆失败: ", [&] { return cmd::memory::render_memory(app.workspace, arguments(line)); });
}
void prompt_command(App& app, std::string_view line) {
    show_view(app, "读取 prompt 失败: ", [&] { return cmd::prompt::render_prompt(app.workspace, arguments(line)); });
}
void outstyle_command(App& app, std::string_view line) {
    show_view(app, "设置输出风格失败: ",
              [&] { return cmd::outstyle::render_outstyle(app.workspace, arguments(line)); });
}
void keybindings_command(App& app) {
    show_view(app, "读取快捷键失败: ", [&] { return cmd::keybindings::render_keybindings(app.workspace); });
}
void status_command(App& app) {
    show_view_on_worker(app, "读取状态失败: ", "正在读取 MCP 与插件状态...",
                        [](const stdfs::path& root) { return cmd::status::render_status(root); });
}
void doctor_command(App& app) {
    show_view_on_worker(app, "诊断失败: ", "正在诊断当前配置...",
                        [](const stdfs::path& root) { return cmd::doctor::render_doctor(root); });
}

std::string tools_text() {
    // A fresh built-in registry is built on each call. A name that get() cannot resolve is listed
    // without a description.
    const auto registry = runtime::tools::ToolRegistry::builtin();
    std::vector<std::string> lines;
    for (const std::string_view name : registry.names()) {
        const auto* tool = registry.get(name);
        lines.push_back(tool ? fmt::format("  {} - {}", name, tool->spec.description) : fmt::format("  {}", name));
    }
    struct Category {
        std::string_view name;
        std::vector<std::string_view> tools;
    };
    // A tool goes into a category when its line starts with two spaces and one of the listed
    // names. The inner break takes a line at most once per category.
    const std::array<Category, 4> categories{{
        {"文件操作", {"fs.read", "fs.write", "fs.search"}},
        {"Shell", {"shell.exec"}},
        {"Git", {"git.diff"}},
        {"网络", {"web.fetch", "web.search"}},
    }};
    std::string body;
    for (const Category& c : categories) {
        std::vector<std::string> taken;
        for (const std::string& l : lines)
            for (const std::string_view t : c.tools)
                if (l.starts_with(fmt::format("  {}", t))) {
                    taken.push_back(l);
                    break;
                }
        // Categories that match no registered tool are left out.
        if (!taken.empty()) body += fmt::format("\n{}:\n{}\n", c.name, fmt::join(taken, "\n"));
    }
    std::vector<std::string> rest;
    // Any line not already found in the category text is shown in the final group, so a tool that
    // no category lists still appears.
    for (const std::string& l : lines)
        if (body.find(l) == std::string::npos) rest.push_back(l);
    if (!rest.empty()) body += fmt::format("\n其他:\n{}\n", fmt::join(rest, "\n"));
    // The count is registry.size(). Trimming drops the leading newline of the first category.
    return fmt::format("可用工具 ({} 个):\n{}\n\n内置工具由 runtime 自动注册。\nSkills 和 MCP 工具根据配置动态加载。",
                       registry.size(), text::trim(body));
}

void tools_command(App& app) { push_system_message(app, tools_text()); }

// Width is counted in characters. An over-long label keeps max-1 characters plus "~": "abcdef"
// with max 4 gives "abc~". When max is 0 or 1, the label is cut with no marker.
std::string truncate_label(std::string_view s, std::size_t max) {
    if (text::char_count(s) <= max) return std::string(s);
    if (max <= 1) return std::string(text::take_chars(s, max));
    return std::string(text::take_chars(s, max - 1)) + "~";
}

std::string usage_stats_text(const App& app) {
    std::vector<std::string> lines{"Token 与费用统计", ""};
    lines.push_back(fmt::format("{} {} {} {} {} {}", pad_left("模型", 28), pad_right("请求", 6), pad_right("输入", 12),
                                pad_right("输出", 12), pad_right("总 Token", 12), pad_right("费用(USD)", 12)));
    lines.push_back(rule('-'));
    // With no calls recorded, a placeholder row is shown and neither the closing rule nor the
    // total row appears.
    if (app.usage_by_model.empty()) {
        lines.emplace_back("暂无模型调用记录");
    } else {
        for (const auto& [model, usage] : app.usage_by_model) lines.push_back(usage_row(model, usage));
        lines.push_back(rule('='));
        // The total row reads session_usage directly; it is not a sum of the rows above.
        lines.push_back(usage_row("总计", app.session_usage));
    }
    return fmt::format("{}", fmt::join(lines, "\n"));
}

void show_usage_stats(App& app) { push_system_message(app, usage_stats_text(app)); }

std::string hooks_text() {
    return "Hooks\n当前内置 Hook:\n- logging: 记录任务、步骤、工具、检查点生命周期事件\n\n生命周期:\n"
           "- task_started\n- task_finished\n- step_started\n- step_finished\n- tool_started\n- tool_finished\n"
           "- approval_requested\n- approval_resolved\n- checkpoint_saved\n\n当前状态:\n"
           "- RuntimeOrchestrator 默认注册 logging hook";
}

void hooks_command(App& app) { push_system_message(app, hooks_text()); }

void add_dir_command(App& app, std::string_view line) {
    // Only the first argument is used and any further words are ignored. The store's exceptions
    // become an error message, and on success the stored path it returns is shown.
    const auto words = text::split_whitespace(line);
    if (words.size() < 2) {
        push_system_message(app, "用法: /add-dir <绝对路径>");
        return;
    }
    try {
        const stdfs::path stored = app.project_access_store.add_dir(stdfs::path(std::string(words[1])));
        push_success_message(app, fmt::format("已添加目录访问权限: {}\n后续当前项目可持续读取和修改该目录，配置保存在 .zovane/dirs.json。",
                                              stored.string()));
    } catch (const std::exception& e) {
        push_error_message(app, fmt::format("添加目录失败: {}", e.what()));
    }
}

void insight_command(App& app) {
    std::vector<cmd::insight::InsightMessage> pairs;
    // Only user and assistant entries are passed on; system entries are skipped.
    for (const Message& m : app.messages) {
        if (m.role == MessageRole::User) pairs.push_back({"user", m.content});
        else if (m.role == MessageRole::Assistant) pairs.push_back({"assistant", m.content});
    }
    if (pairs.empty()) {
        push_system_message(app, "当前会话没有对话记录，请先发送一些消息再生成洞察。");
        return;
    }
    // The analysis runs right here on the UI thread, after this progress message has been
    // appended.
    push_system_message(app, fmt::format("正在分析 {} 条消息并生成用户级 insight 网页报告...", pairs.size()));
    try {
        const auto a = cmd::insight::analyze_messages(pairs);
        push_system_message(app, fmt::format("Insight 网页报告已生成并尝试自动打开。\nHTML: {}\nJSON: {}\n用户级 AGENTS: {}\n"
                                             "用户级 MEMORY: {}\n用户级规则: {}\n可在网页中复制修复指令后写入对应文件。",
                                             a.html_path, a.json_path, a.user_agents_path, a.user_memory_path,
                                             a.user_rules_path));
    } catch (const std::exception& e) {
        push_error_message(app, fmt::format("生成洞察失败: {}", e.what()));
    }
}

void theme_command(App& app, std::string_view line) {
    const auto words = text::split_whitespace(line);
    // Given a name, the theme is applied at once and the picker is not opened.
    if (words.size() >= 2) {
        apply_theme_by_name(app, words[1]);
        return;
    }
    // Each picker name is resolved through from_name and compared by display name with the current
    // theme. When none matches, entry 0 is preselected.
    app.theme_selected = 0;
    for (std::size_t i = 0; i < app.theme_names.size(); ++i) {
        const auto palette = ThemePalette::from_name(app.theme_names[i]);
        if (palette && palette->name == app.theme.name) {
            app.theme_selected = i;
            break;
        }
    }
    app.ui_mode = mode::theme_picker;
    push_system_message(app, "已打开主题选择器，使用上下方向键选择，回车确认，Esc 取消。");
}

void apply_theme_by_name(App& app, std::string_view name) {
    const auto palette = ThemePalette::from_name(name);
    if (!palette) {
        // The name is echoed as it was typed, together with a fixed list of accepted names.
        push_system_message(app, fmt::format("未知主题: {}\n可用主题: {}", name, "github, vscode, idea"));
        return;
    }
    // The message caches are invalidated after the palette changes.
    app.theme = *palette;
    invalidate_message_caches(app);
    push_system_message(app, fmt::format("主题已切换为 {}。", palette->name));
}

void confirm_theme_selection(App& app) {
    // Normal mode is restored first, so the picker closes even when there is nothing to apply.
    app.ui_mode = mode::normal;
    // An index out of range, such as one into an empty name list, posts a message instead of
    // applying a theme.
    if (app.theme_selected >= app.theme_names.size()) {
        push_system_message(app, "当前没有可选主题。");
        return;
    }
    apply_theme_by_name(app, app.theme_names[app.theme_selected]);
}

std::string help_text() {
    // The array size must match the number of rows. Fewer rows would leave empty pairs that print
    // as blank command lines, and more rows do not compile.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 45> rows{{
        {"/init", "轻量初始化项目配置"},
        {"/init-deep", "深度初始化项目配置"},
        {"/new", "创建新会话"},
        {"/sessions", "切换历史会话"},
        {"/clear", "清空当前上下文"},
        {"/compress", "压缩当前会话上下文"},
        {"/profile", "配置管理 (ls/use/show)"},
        {"/plugin", "插件管理 (list/install/remove/enable/disable)"},
        {"/checkpoint", "检查点管理 (list/save/restore/delete)"},
        {"/mode", "执行模式 (plan/build/yolo)"},
        {"/skills", "Skills 管理 (list/show/run/add/remove)"},
        {"/mcps", "MCP 管理 (list/show/remove)"},
        {"/providers", "管理 Provider"},
        {"/models", "选择模型"},
        {"/login", "配置 Provider 登录"},
        {"/connect", "快速接入 Provider"},
        {"/add-dir", "添加项目可访问目录"},
        {"/status", "查看 MCP 与插件状态"},
        {"/doctor", "诊断当前配置与可用性"},
        {"/diff", "查看当前 Git 差异摘要"},
        {"/hooks", "查看运行时 Hook 与生命周期"},
        {"/ide", "查看 IDE 接入向导或配置"},
        {"/config", "交互式管理分层配置"},
        {"/keybindings", "查看快捷键说明"},
        {"/outstyle", "切换 AI 输出风格（默认用户级）"},
        {"/vim", "切换 Vim 风格导航"},
        {"/memory", "查看或管理分类项目记忆"},
        {"/wiki", "查看分层知识库加载状态"},
        {"/insight", "生成编程洞察"},
        {"/tools", "显示可用工具"},
        {"/stats", "查看 token 与费用统计"},
        {"/copy last", "复制最后一条助手回复"},
        {"/fold last", "折叠最后一条思考详情"},
        {"/expand last", "展开最后一条思考详情"},
        {"/fold all", "折叠全部思考详情"},
        {"/expand all", "展开全部思考详情"},
        {"/theme", "切换主题模板 (github/vscode/idea)"},
        {"/todo", "任务列表管理 (show/confirm/clear)"},
        {"/answer", "回答当前等待中的问题"},
        {"/tasks", "持久任务管理 (list/add/show/edit/start/done/cancel/clear/export)"},
        {"/update", "检查或更新当前 zovane 版本"},
        {"/cancel", "取消当前任务或清空等待队列"},
        {"/help", "显示帮助"},
        {"/quit", "退出"},
        {"/exit", "退出"},
    }};
    std::vector<std::string> lines{"ZoVane 帮助:", "", "一级命令:"};
    // Names are padded to 10 characters. Longer ones, such as "/keybindings", push their dash
    // further right.
    for (const auto& [name, description] : rows) lines.push_back(fmt::format("{:<10} - {}", name, description));
    lines.emplace_back("");
    lines.emplace_back("快捷键:");
    for (const std::string_view key :
         {"Ctrl+Q - 等价于 /quit", "Ctrl+A - 优化当前输入", "Ctrl+S - 折叠或展开全部思考详情", "Ctrl+T - 开启或关闭思考功能",
          "Alt+M - 在 plan/build/yolo 间切换执行模式", "Ctrl+Z - 撤回上次输入优化", "Esc    - 取消当前任务或取消选择",
          "上下键  - 浏览已发送输入历史", "输入 /  - 显示命令列表"})
        lines.emplace_back(key);
    return fmt::format("{}", fmt::join(lines, "\n"));
}

}  // namespace zovane::cli::tui

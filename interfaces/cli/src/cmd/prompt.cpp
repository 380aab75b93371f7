/*
 * Builds the text of the `prompt` command, where render_prompt sends the words to show, doctor or
 * edit_project. show and doctor both start from the same base system prompt, assembled in build
 * mode from the sorted built-in tool names. show then appends the user style and insight layers as
 * headed sections and prints the result beside the user prompt after skill expansion. doctor
 * checks each prompt layer in turn and adds one suggestion line for each layer it finds missing.
 * edit_project writes a fixed template to .zovane/prompt.md only when that file is not there yet.
 */
#include "cmd/prompt.hpp"

#include <algorithm>
#include <iostream>
#include <optional>
#include <system_error>

#include <fmt/format.h>

#include "cmd/insight/mod.hpp"
#include "cmd/outstyle/mod.hpp"
#include "cmd/words.hpp"
#include "fs.hpp"
#include "prompt/prompt.hpp"
#include "text.hpp"
#include "tools/registry.hpp"
#include "wiki/wiki.hpp"

namespace zovane::cli::cmd::prompt {

namespace stdfs = std::filesystem;
namespace rp = runtime::prompt;

namespace {

// The task show uses when no task words are given.
constexpr std::string_view sample_task = "示例任务：检查当前项目提示词链路";
// doctor expands this text and counts any change to it as a skill being found.
constexpr std::string_view sample_skill_task = "/review src/main.rs";
constexpr std::string_view project_prompt_template =
    "# Project Prompt Rules\n"
    "\n"
    "## Coding Rules\n"
    "- 修改 CLI 参数时同步更新帮助文案\n"
    "- 修改发布链路时同步检查 README 和 npm-package 文档\n"
    "\n"
    "## Testing Rules\n"
    "- 涉及发布链路的改动按 CI 顺序验证\n"
    "- 涉及 TUI 行为的改动优先补充交互说明\n"
    "\n"
    "## Output Rules\n"
    "- 回复使用中文\n"
    "- 引用代码时附带文件路径和行号\n";

// Lossy conversion, so a path with bytes that are not UTF-8 can still be formatted into a reply.
std::string shown(const stdfs::path& path) { return platform::text::lossy_utf8(path.string()); }

// The error_code overload makes a path that cannot be inspected count as absent instead of
// throwing.
bool path_exists(const stdfs::path& path) {
    std::error_code ec;
    return stdfs::exists(path, ec);
}

std::string base_system_prompt(const stdfs::path& root) {
    const auto registry = runtime::tools::ToolRegistry::builtin();
    std::vector<std::string> names;
    for (std::string_view n : registry.names()) names.emplace_back(n);
    // Sorting keeps the tool list in the prompt independent of the registry's own order.
    std::sort(names.begin(), names.end());
    return rp::build_system_prompt(rp::PromptContext{root, names, rp::ExecutionMode::Build});
}

std::string show(const stdfs::path& root, const std::string& task) {
    const std::string user_prompt = rp::maybe_expand_skill_prompt(task, root);
    std::string system = base_system_prompt(root);
    // Style goes before insight, each under its own header; an absent layer adds nothing, not even
    // the header.
    if (auto style = outstyle::outstyle_instruction(root)) system += "\n\n[User Style]\n" + *style;
    if (auto insight = insight::insight_instruction()) system += "\n\n[User Insight]\n" + *insight;
    return fmt::format("Prompt Show\n工作目录: {}\n任务输入: {}\n\n--- System Prompt ---\n{}\n\n--- User Prompt ---\n{}",
                       shown(root), task, system, user_prompt);
}

std::string doctor(const stdfs::path& root) {
    const stdfs::path rules = root / "AGENTS.md";
    const stdfs::path project_prompt = root / ".zovane/prompt.md";
    const std::string expanded = rp::maybe_expand_skill_prompt(sample_skill_task, root);
    const bool style = outstyle::outstyle_instruction(root).has_value();
    const bool insight = insight::insight_instruction().has_value();
    const std::string system = base_system_prompt(root);
    std::vector<std::string> lines{
        "Prompt Doctor",
        fmt::format("工作目录: {}", shown(root)),
        "",
        "检查项:",
        fmt::format("- AGENTS.md: {}", file_status(rules)),
        fmt::format("- .zovane/prompt.md: {}", file_status(project_prompt)),
        fmt::format("- 输出风格指令: {}", style ? "已加载" : "未设置"),
        fmt::format("- 洞察指令: {}", insight ? "已加载" : "未生成"),
    };
    const auto wiki = runtime::wiki::inspect_wiki(root);
    const auto& ctx = wiki.context;
    lines.push_back(fmt::format("- 用户级知识库: {}", ctx.user ? "已加载" : "未加载"));
    lines.push_back(fmt::format("- 项目级知识库: {}", ctx.project ? "已加载" : "未加载"));
    lines.push_back(fmt::format("- 会话级知识库: {}", ctx.session ? "已加载" : "未加载"));
    // The sample counts as a hit whenever expansion changed its text at all.
    const bool skill_hit = expanded != sample_skill_task;
    lines.push_back(fmt::format("- Skill 展开: {}", skill_hit ? "可用" : "未命中示例 skill"));
    // A system prompt that is empty or only whitespace is reported as a failed assembly.
    lines.push_back(fmt::format("- 基础 Prompt 组装: {}", platform::text::trim(system).empty() ? "失败" : "正常"));
    lines.emplace_back();
    lines.emplace_back("建议:");
    const bool has_rules = path_exists(rules);
    const bool has_prompt = path_exists(project_prompt);
    if (!has_rules) lines.emplace_back("- 运行 /init 或维护 AGENTS.md，补充仓库级规则。");
    if (!has_prompt) lines.emplace_back("- 新建 .zovane/prompt.md，补充项目级提示词。");
    if (!style) lines.emplace_back("- 运行 /outstyle concise|explain|teach 设置用户级输出风格。");
    if (!insight) lines.emplace_back("- 运行 /insight 生成用户级洞察指令。");
    // The wiki advice appears only when both the user and project levels are missing; the session
    // level is not considered here.
    if (!ctx.user && !ctx.project)
        lines.emplace_back("- 运行 /wiki 查看知识源状态，并在 ~/.zovane/wiki 或 .zovane/wiki 中补充长期知识。");
    if (!skill_hit) lines.emplace_back("- 当前示例 skill 未命中，按需在 .zovane/skills 或用户级 skills 中补充模板。");
    // This closing line needs the rules file, the project prompt and a style; missing insight,
    // wiki or skill does not block it.
    if (has_rules && has_prompt && style)
        lines.emplace_back("- 提示词基础链路完整，可以直接查看 /prompt show 验证最终拼装结果。");
    return fmt::format("{}", fmt::join(lines, "\n"));
}

std::string edit_project(const stdfs::path& root) {
    const stdfs::path path = root / ".zovane/prompt.md";
    // The directory is created before the existence check, so .zovane is made even when the file
    // already exists; a failure here throws.
    stdfs::create_directories(path.parent_path());
    if (path_exists(path))
        return fmt::format("项目提示词文件已存在:\n{}\n\n可继续使用 /prompt show 查看拼装结果。", shown(path));
    // Reached only when the file was absent, so an existing prompt.md is never overwritten.
    platform::fs::write_atomic(path, project_prompt_template);
    return fmt::format("已初始化项目提示词文件:\n{}\n\n可继续使用 /prompt show 查看拼装结果。", shown(path));
}

}  // namespace

std::string file_status(const stdfs::path& path) {
    if (!path_exists(path)) return fmt::format("缺失 | {}", shown(path));
    std::error_code ec;
    std::uintmax_t size = stdfs::file_size(path, ec);
    // A size that cannot be read is shown as 0 bytes rather than as an error.
    if (ec) size = 0;
    return fmt::format("存在 | {} | {} bytes", shown(path), size);
}

std::string render_prompt(const stdfs::path& root, const std::vector<std::string>& words) {
    const std::string_view first = word_at(words, 0);
    // No words behaves like `show` with the sample task.
    if (words.empty()) return show(root, std::string(sample_task));
    if (first == "show" || first == "status") {
        if (words.size() == 1) return show(root, std::string(sample_task));
        // Task words after the subcommand are joined with single spaces, e.g. ["show","fix","bug"]
        // gives the task "fix bug"; "status" is an alias of "show".
        return show(root, fmt::format("{}", fmt::join(words.begin() + 1, words.end(), " ")));
    }
    if (first == "doctor") return doctor(root);
    if (first == "edit") {
        if (word_at(words, 1) == "project") return edit_project(root);
        return "用法: /prompt edit project";
    }
    // Any other first word, including an unknown one, gets the usage line as an ordinary reply.
    return "用法: /prompt [show [task...]|doctor|edit project]";
}

void run(std::vector<std::string> words) { std::cout << render_prompt(".", words) << '\n'; }

}  // namespace zovane::cli::cmd::prompt

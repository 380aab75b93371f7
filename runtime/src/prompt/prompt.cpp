/*
 * Assembles the model's system prompt as sections joined by blank lines, in this order: fixed
 * platform rules, the mode text, the tool list, selected headings of the workspace's AGENTS.md,
 * the project prompt file, and whichever wiki layers load. The two file-backed sections are capped
 * by truncate_text and dropped when blank. maybe_expand_skill_prompt is independent: it only
 * inspects the task text and asks the skill registry to render it.
 */
#include "prompt/prompt.hpp"

#include <array>
#include <exception>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "settings/config.hpp"
#include "settings/store.hpp"
#include "skills/skills.hpp"
#include "text.hpp"
#include "wiki/wiki.hpp"

namespace zovane::runtime::prompt {

namespace text = platform::text;

namespace {

// Always the first section, emitted verbatim.
constexpr std::string_view platform_rules =
    "[Platform Rules]\n你是 ZoVane AI 编程助手。优先理解现有代码与项目约束，再做最小正确修改。使用工具获取事实，避免猜测。"
    "任务超出能力范围时如实说明。";

// Names only the tools this program registers, so the model is never steered to a tool that
// does not exist.
constexpr std::string_view available_tools =
    "[Available Tools]\n当前可用工具: {}\n工具使用原则: 搜索文件与内容优先用 fs.search，列目录用 fs.list，"
    "读文件优先用 fs.read 或 fs.read_multi，修改文件优先用 fs.edit，并在可并行时并行查询。";

// In the order they appear in the prompt, whatever their order in AGENTS.md.
constexpr std::array<std::string_view, 7> rule_headings{
    "## Workspace 边界", "## 真实入口", "## 开发命令", "## CI 对齐", "## 发布与版本", "## Init 相关", "## 改动时容易猜错的点",
};

// Fills the [Execution Mode] section; an enum value outside the three cases yields an empty body.
std::string_view mode_text(ExecutionMode mode) {
    switch (mode) {
    case ExecutionMode::Plan: return "当前是 plan 模式。只规划不执行，只使用只读工具了解项目状态并产出方案。";
    case ExecutionMode::Build: return "当前是 build 模式。可以执行修改操作，但保持谨慎，优先最小改动并尊重现有实现。";
    case ExecutionMode::Yolo: return "当前是 yolo 模式。可以全自动推进任务，但依然要保持结果正确、步骤清晰和变更克制。";
    }
    return "";
}

// The file's text when something is at the path inside the workspace; a read failure is the
// system's error. A file that links out of the workspace is not sent to the model.
std::optional<std::string> read_if_present(const stdfs::path& workspace, const stdfs::path& path) {
    // Reading and the inside-workspace rule are delegated to settings::read_text_lossy_inside; an
    // empty optional makes the caller skip the section.
    return settings::read_text_lossy_inside(workspace, path);
}

// Lines split at "\n", a "\r" before it dropped; a final "\n" starts no empty line.
std::vector<std::string_view> split_lines(std::string_view s) {
    // E.g. "a\r\nb\n" gives "a" and "b", "a\n\nb" keeps the empty middle line, and an empty string
    // gives no lines. The views point into s, which must outlive them.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < s.size()) {
        const std::size_t end = s.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back(s.substr(start));
            break;
        }
        std::string_view line = s.substr(start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// For each heading in rule_headings order, the first line whose trimmed text equals it opens a
// section. The section runs up to the next line beginning with "## ", or to the end. "### "
// subheadings stay inside because their third character is '#'. Later repeats of a heading are
// ignored.
std::string repository_rules(const std::string& agents) {
    const auto lines = split_lines(agents);
    std::vector<std::string> kept;
    for (std::string_view heading : rule_headings) {
        std::size_t first = 0;
        while (first < lines.size() && text::trim(lines[first]) != heading) ++first;
        if (first == lines.size()) continue;
        std::size_t end = first + 1;
        while (end < lines.size() && !lines[end].starts_with("## ")) ++end;
        std::string section;
        for (std::size_t i = first; i < end; ++i) {
            if (i > first) section += '\n';
            section += lines[i];
        }
        std::string_view trimmed = text::trim(section);
        // A section keeps its heading line; only a blank result is dropped.
        if (!trimmed.empty()) kept.emplace_back(trimmed);
    }
    std::string joined = fmt::format("{}", fmt::join(kept, "\n\n"));
    // When no listed heading is found, the whole AGENTS.md is used instead of nothing.
    if (text::trim(joined).empty()) return agents;
    return joined;
}

}  // namespace

std::string truncate_text(std::string_view s) { return text::truncate_chars(s, section_limit, truncation_mark); }

std::string build_system_prompt(const PromptContext& context) {
    std::vector<std::string> sections;
    sections.emplace_back(platform_rules);
    sections.push_back(fmt::format("[Execution Mode]\n{}", mode_text(context.mode)));
    // An empty tool list is shown as the literal "无" rather than as an empty gap.
    const std::string tools =
        context.tool_names.empty() ? std::string("无") : fmt::format("{}", fmt::join(context.tool_names, ", "));
    // fmt::runtime is needed because the template is a string_view constant rather than a literal
    // that fmt checks at compile time; its single {} takes the list.
    sections.push_back(fmt::format(fmt::runtime(available_tools), tools));

    if (auto agents = read_if_present(context.workspace, context.workspace / "AGENTS.md")) {
        // Sections are extracted before truncation, so the 4000-character cap applies to the kept
        // rules, not to the whole file.
        const std::string cut = truncate_text(repository_rules(*agents));
        if (!text::trim(cut).empty()) sections.push_back(fmt::format("[Repository Rules]\n{}", cut));
    }

    if (auto project = read_if_present(context.workspace, settings::project_dir(context.workspace) / "prompt.md")) {
        // The project prompt is trimmed before the cap and checked for blankness again after it.
        const std::string cut = truncate_text(text::trim(*project));
        if (!text::trim(cut).empty()) sections.push_back(fmt::format("[Project Prompt]\n{}", cut));
    }

    // Knowledge layers are appended in user, project, session order and, unlike the two file
    // sections above, without truncate_text.
    const wiki::WikiContext knowledge = wiki::load_wiki_context(context.workspace);
    if (knowledge.user) sections.push_back(fmt::format("[User Knowledge]\n{}", *knowledge.user));
    if (knowledge.project) sections.push_back(fmt::format("[Project Knowledge]\n{}", *knowledge.project));
    if (knowledge.session) sections.push_back(fmt::format("[Session Knowledge]\n{}", *knowledge.session));

    return fmt::format("{}", fmt::join(sections, "\n\n"));
}

std::string maybe_expand_skill_prompt(std::string_view prompt, const stdfs::path& workspace) {
    const std::string_view trimmed = text::trim(prompt);
    // Leading whitespace before the slash is allowed, but a prompt that is not expanded is
    // returned untrimmed.
    if (!trimmed.starts_with('/')) return std::string(prompt);
    const auto words = text::split_whitespace(trimmed.substr(1));
    // A lone "/", or a slash followed only by spaces, gives no skill name.
    if (words.empty()) return std::string(prompt);
    // Arguments are rejoined with single spaces, so "/review  src   main" gives the name "review"
    // and the args "src main".
    const std::string args = fmt::format("{}", fmt::join(words.begin() + 1, words.end(), " "));
    try {
        return skills::SkillRegistry::create(workspace).render_prompt(words.front(), args, workspace);
    } catch (const std::exception&) {
        // An unknown skill or unreadable skill files leave the task as typed.
        return std::string(prompt);
    }
}

}  // namespace zovane::runtime::prompt

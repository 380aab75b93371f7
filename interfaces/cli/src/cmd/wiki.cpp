/*
 * Renders what inspect_wiki reports for a workspace. Each source is listed per level with its
 * presence, path and detail; then comes a loaded or not-loaded summary per level, then the full
 * loaded text of each level as a preview. Nothing is written, and the line about automatic
 * learning is fixed text, not derived from the inspection.
 */
#include "cmd/wiki.hpp"

#include <iostream>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "text.hpp"
#include "wiki/wiki.hpp"

namespace zovane::cli::cmd::wiki {

namespace rwiki = runtime::wiki;

std::string summarize_loaded(const std::optional<std::string>& text) {
    // Missing text and whitespace-only text both count as not loaded. The size shown comes from
    // char_count, not from the byte length.
    if (!text || platform::text::trim(*text).empty()) return "未加载";
    return fmt::format("已加载，{} 字符", platform::text::char_count(*text));
}

std::string render_wiki(const std::filesystem::path& workspace) {
    const rwiki::WikiStatus status = rwiki::inspect_wiki(workspace);
    std::vector<std::string> lines{"Wiki Status",
                                   fmt::format("工作目录: {}", platform::text::lossy_utf8(workspace.string()))};
    // Every group adds a blank line and its heading even when its list is empty, so all three
    // source headings always appear.
    auto sources = [&](std::string_view heading, const std::vector<rwiki::WikiSourceStatus>& list) {
        lines.emplace_back();
        lines.emplace_back(heading);
        for (const auto& s : list)
            lines.push_back(fmt::format("- {}: {} | {} | {}", s.label, s.present ? "已加载" : "缺失", s.path, s.detail));
    };
    sources("用户级知识源:", status.user_sources);
    sources("项目级知识源:", status.project_sources);
    sources("会话级知识源:", status.session_sources);

    const auto& loaded = status.context;
    lines.emplace_back();
    lines.emplace_back("加载结果:");
    lines.push_back(fmt::format("- 用户级知识: {}", summarize_loaded(loaded.user)));
    lines.push_back(fmt::format("- 项目级知识: {}", summarize_loaded(loaded.project)));
    lines.push_back(fmt::format("- 会话级知识: {}", summarize_loaded(loaded.session)));
    lines.emplace_back("- 自动学习回写: 任务完成后会把高置信度偏好、流程和决策写入项目级 wiki 分类文件。");

    // Only an absent text skips its preview. A present but blank text still adds a heading and its
    // blank content, although its summary says "未加载".
    auto preview = [&](std::string_view heading, const std::optional<std::string>& text) {
        if (!text) return;
        lines.emplace_back();
        lines.emplace_back(heading);
        lines.push_back(*text);
    };
    preview("--- User Knowledge Preview ---", loaded.user);
    preview("--- Project Knowledge Preview ---", loaded.project);
    preview("--- Session Knowledge Preview ---", loaded.session);
    return fmt::format("{}", fmt::join(lines, "\n"));
}

void run(const std::vector<std::string>&) { std::cout << render_wiki(".") << '\n'; }

}  // namespace zovane::cli::cmd::wiki

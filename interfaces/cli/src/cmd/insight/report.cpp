/*
 * Derives the report from a merged profile by testing its lists against fixed label strings.
 * `habits` and `findings` summarise the lists, `optimizations` picks advice lines, and `repairs`
 * builds texts for the user-level AGENTS.md, MEMORY.md and rules/insight-rules.md. Each of those
 * three functions falls back to one default line when no rule fires. `build_report` puts these
 * together with the list sizes as counts. The MEMORY text carries today's date from `now_text`, so
 * two runs on the same profile can differ.
 */
#include "cmd/insight/report.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace zovane::cli::cmd::insight {

namespace {

using Lines = std::vector<std::string>;

// Joins at most `n` leading entries; `min` stops the end iterator past a shorter list.
std::string join_first(const Lines& list, std::size_t n, std::string_view sep) {
    return fmt::format("{}", fmt::join(list.begin(), list.begin() + std::min(n, list.size()), sep));
}

std::string join_all(const Lines& list, std::string_view sep) { return fmt::format("{}", fmt::join(list, sep)); }

// Exact match: the entry must equal the label.
bool has(const Lines& list, std::string_view label) {
    return std::find(list.begin(), list.end(), label) != list.end();
}

// Substring match: any entry that contains `part` counts, so one word can catch several different
// issue labels.
bool contains(const Lines& list, std::string_view part) {
    return std::any_of(list.begin(), list.end(),
                       [&](const std::string& e) { return e.find(part) != std::string::npos; });
}

// Prefixes every line with `bullet` and joins them with newlines; an empty input gives an empty
// string.
std::string bullet_lines(const Lines& lines, std::string_view bullet) {
    Lines out;
    for (const auto& l : lines) out.push_back(fmt::format("{}{}", bullet, l));
    return join_all(out, "\n");
}

// The list separator used inside report sentences.
constexpr std::string_view comma = "、";

Lines habits(const CodingInsight& p) {
    Lines out;
    if (!p.task_types.empty()) out.push_back(fmt::format("高频任务集中在：{}", join_first(p.task_types, 4, comma)));
    if (!p.tech_stack.empty()) out.push_back(fmt::format("常接触技术栈：{}", join_first(p.tech_stack, 5, comma)));
    if (!p.code_styles.empty()) out.push_back(fmt::format("偏好的实现风格：{}", join_all(p.code_styles, comma)));
    if (!p.error_handling.empty())
        out.push_back(fmt::format("常讨论的稳定性模式：{}", join_all(p.error_handling, comma)));
    // When all four lists are empty, this one line keeps the summary from ever being empty.
    if (out.empty()) out.emplace_back("当前对话样本较少，建议继续积累对话后再次生成。");
    return out;
}

Lines findings(const CodingInsight& p) {
    Lines out;
    if (!p.common_issues.empty()) out.push_back(fmt::format("近期问题聚焦在：{}", join_all(p.common_issues, comma)));
    if (!p.help_patterns.empty())
        out.push_back(fmt::format("你更容易从这些帮助形式中获得收益：{}", join_all(p.help_patterns, comma)));
    if (!p.keywords.empty()) out.push_back(fmt::format("高频话题词包括：{}", join_first(p.keywords, 10, comma)));
    // Shown only from the second update on, because an `update_count` of 1 means a single
    // analysis.
    if (p.update_count > 1)
        out.push_back(fmt::format("这份洞察已经累计更新 {} 次，适合作为长期用户级偏好来源。", p.update_count));
    if (out.empty()) out.emplace_back("当前样本还不足以提炼稳定洞察。");
    return out;
}

// Each test is independent, so several lines can appear; the default line is used only when none
// fires.
Lines optimizations(const CodingInsight& p) {
    Lines out;
    if (has(p.help_patterns, "提供代码示例")) out.emplace_back("在后续协作里优先给出可运行示例，减少纯概念解释占比。");
    // Either style adds the same single line, so having both styles does not repeat it.
    if (has(p.code_styles, "简洁代码") || has(p.code_styles, "模块化"))
        out.emplace_back("把规则写入用户级 AGENTS，持续推动最小改动和清晰职责边界。");
    if (contains(p.common_issues, "编译") || contains(p.common_issues, "依赖"))
        out.emplace_back("为常见编译和依赖问题补充用户级排查清单，降低后续项目重复试错。");
    if (contains(p.error_handling, "日志"))
        out.emplace_back("把日志、校验、重试等稳定性要求写入用户级规则，提升默认实现质量。");
    if (out.empty()) out.emplace_back("建议把稳定偏好沉淀为用户级规则，逐步减少每个项目中的重复说明。");
    return out;
}

// Keeps the text before the first space; "2024-05-01 10:00:00" gives "2024-05-01". With no space,
// `npos` keeps the whole string.
std::string date_part(const std::string& now) { return now.substr(0, now.find(' ')); }

// Gives zero to three instructions, always in the order AGENTS, MEMORY, rules, because a group is
// added only when at least one of its tests fired. Targets are display strings under `root`.
std::vector<RepairInstruction> repairs(const CodingInsight& p, const std::filesystem::path& root) {
    std::vector<RepairInstruction> out;

    Lines agents;
    if (has(p.code_styles, "简洁代码")) agents.emplace_back("优先使用最小正确改动，保持实现集中，减少额外抽象。");
    if (has(p.help_patterns, "给出操作步骤")) agents.emplace_back("复杂任务先给出紧凑步骤，再落地代码和验证。");
    if (has(p.help_patterns, "提供代码示例")) agents.emplace_back("涉及实现建议时优先提供直接可用的代码和命令。");
    if (has(p.error_handling, "数据校验")) agents.emplace_back("新增逻辑时优先补齐输入校验和错误分支。");
    if (!agents.empty()) {
        out.push_back({"补充用户级 AGENTS 协作规则", display_path(root / "AGENTS.md"),
                       "把长期协作习惯写入用户级 AGENTS，后续所有项目都能直接继承。",
                       fmt::format("## Insight Rules\n{}", bullet_lines(agents, "- "))});
    }

    Lines memory;
    if (!p.tech_stack.empty())
        memory.push_back(fmt::format("长期关注的技术栈包括：{}", join_first(p.tech_stack, 5, comma)));
    if (!p.task_types.empty()) memory.push_back(fmt::format("常见任务类型包括：{}", join_first(p.task_types, 4, comma)));
    if (!p.common_issues.empty())
        memory.push_back(fmt::format("常见问题包括：{}", join_first(p.common_issues, 4, comma)));
    if (!memory.empty()) {
        // The date comes from the clock at build time, not from the profile's `generated_at`.
        out.push_back({"补充用户级 MEMORY 偏好记忆", display_path(root / "MEMORY.md"),
                       "把长期偏好写入用户级记忆，后续项目会在进入仓库时持续参考。",
                       fmt::format("[Insight 偏好摘要]\n- Date: {}\n- Context: 由 /insight 用户级网页报告生成\n- "
                                   "Instructions:\n{}",
                                   date_part(now_text()), bullet_lines(memory, "  - "))});
    }

    Lines rules;
    if (contains(p.common_issues, "性能"))
        rules.emplace_back("遇到性能相关任务时，先定位热点，再进行最小范围优化，并保留验证结果。");
    if (contains(p.common_issues, "编译")) rules.emplace_back("涉及代码修改后优先运行编译验证，尽早暴露类型和依赖问题。");
    if (contains(p.common_issues, "安全"))
        rules.emplace_back("处理输入、认证和外部依赖时优先检查校验、权限和敏感信息暴露。");
    // Exact label here, unlike the substring test on the same list in `optimizations`.
    if (has(p.error_handling, "日志记录")) rules.emplace_back("关键流程保留必要日志和失败上下文，方便后续排障。");
    if (!rules.empty()) {
        out.push_back({"补充用户级规则文件", display_path(root / "rules" / "insight-rules.md"),
                       "把常见失误和推荐动作收敛到规则文件，便于项目级持续规避。",
                       fmt::format("# Insight Generated Rules\n\n{}", bullet_lines(rules, "- "))});
    }
    return out;
}

}  // namespace

InsightReport build_report(const CodingInsight& insight, const std::filesystem::path& root) {
    InsightReport r;
    r.habits_summary = habits(insight);
    // The counts are the plain list sizes of the merged profile.
    r.stats = {
        .task_type_count = insight.task_types.size(),
        .tech_stack_count = insight.tech_stack.size(),
        .issue_count = insight.common_issues.size(),
        .help_pattern_count = insight.help_patterns.size(),
        .keyword_count = insight.keywords.size(),
        .style_count = insight.code_styles.size(),
        .error_pattern_count = insight.error_handling.size(),
    };
    r.insights = findings(insight);
    r.optimizations = optimizations(insight);
    // `repairs` runs last and alone reads the clock.
    r.repair_instructions = repairs(insight, root);
    return r;
}

}  // namespace zovane::cli::cmd::insight

// The report built from a merged profile.
#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "cli/insight_fixture.hpp"
#include "cmd/insight/report.hpp"

namespace zovane::test {
namespace {

using namespace cli::cmd::insight;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Lines = std::vector<std::string>;

// Repair targets are joined onto this root, giving paths such as "/h/.zovane/AGENTS.md" below.
const std::filesystem::path root = "/h/.zovane";

// Collects repair titles in report order so a case can compare them as one list.
std::vector<std::string> titles(const InsightReport& r) {
    std::vector<std::string> out;
    for (const auto& i : r.repair_instructions) out.push_back(i.title);
    return out;
}

// A profile with no labels and a count of one gets one fallback line in each text list, zero stats
// and no repairs.
TEST(InsightReport, EmptyProfileGetsTheFallbackLinesAndNoRepairs) {
    CodingInsight p;
    p.update_count = 1;
    const auto r = build_report(p, root);
    EXPECT_THAT(r.habits_summary, ElementsAre("当前对话样本较少，建议继续积累对话后再次生成。"));
    EXPECT_THAT(r.insights, ElementsAre("当前样本还不足以提炼稳定洞察。"));
    EXPECT_THAT(r.optimizations, ElementsAre("建议把稳定偏好沉淀为用户级规则，逐步减少每个项目中的重复说明。"));
    EXPECT_EQ(r.stats, InsightStats{});
    EXPECT_THAT(r.repair_instructions, IsEmpty());
}

// A count above one adds its own insight line; with a count of one, the fallback line appears
// instead, as the test above shows.
TEST(InsightReport, UpdateCountAboveOneIsAFinding) {
    CodingInsight p;
    p.update_count = 2;
    EXPECT_THAT(build_report(p, root).insights, ElementsAre("这份洞察已经累计更新 2 次，适合作为长期用户级偏好来源。"));
}

// Each summary line shows a capped prefix of four tasks, five technologies or ten keywords, while
// the stats count all seven tasks and eleven keywords. With only tech and tasks set, the single
// repair lists technologies before tasks.
TEST(InsightReport, ListsAreCutWhereTheLinesSaySoButCountedWhole) {
    CodingInsight p;
    p.task_types = {"t1", "t2", "t3", "t4", "t5", "t6", "t7"};
    p.tech_stack = {"a", "b", "c", "d", "e", "f"};
    p.keywords = {"k1", "k2", "k3", "k4", "k5", "k6", "k7", "k8", "k9", "k10", "k11"};
    p.code_styles = {"s1", "s2"};
    p.update_count = 1;
    const auto r = build_report(p, root);
    EXPECT_THAT(r.habits_summary, ElementsAre("高频任务集中在：t1、t2、t3、t4", "常接触技术栈：a、b、c、d、e",
                                              "偏好的实现风格：s1、s2"));
    EXPECT_THAT(r.insights, ElementsAre("高频话题词包括：k1、k2、k3、k4、k5、k6、k7、k8、k9、k10"));
    EXPECT_EQ(r.stats.task_type_count, 7u);
    EXPECT_EQ(r.stats.keyword_count, 11u);
    ASSERT_EQ(r.repair_instructions.size(), 1u);
    EXPECT_EQ(r.repair_instructions[0].content.substr(r.repair_instructions[0].content.find("Instructions:\n")),
              "Instructions:\n  - 长期关注的技术栈包括：a、b、c、d、e\n  - 常见任务类型包括：t1、t2、t3、t4");
}

// Advice and repairs are chosen by exact labels: 编译错误 brings the MEMORY and rules repairs, 日志记录
// the rules repair and 提供代码示例 the AGENTS repair, while 模块化 and 调试日志 give advice only. A label with
// one extra character matches nothing, leaving the fallback advice.
TEST(InsightReport, LabelsDecideAdviceAndRepairs) {
    struct Case {
        std::string name;
        CodingInsight profile;
        Lines optimizations;
        Lines repair_titles;
    };
    const std::string agents = "补充用户级 AGENTS 协作规则";
    const std::string memory = "补充用户级 MEMORY 偏好记忆";
    const std::string rules = "补充用户级规则文件";
    const std::string fallback = "建议把稳定偏好沉淀为用户级规则，逐步减少每个项目中的重复说明。";
    const Case cases[] = {
        {"compile issue", {.common_issues = {"编译错误"}},
         {"为常见编译和依赖问题补充用户级排查清单，降低后续项目重复试错。"}, {memory, rules}},
        {"modular style alone", {.code_styles = {"模块化"}},
         {"把规则写入用户级 AGENTS，持续推动最小改动和清晰职责边界。"}, {}},
        {"debug logs only", {.error_handling = {"调试日志"}},
         {"把日志、校验、重试等稳定性要求写入用户级规则，提升默认实现质量。"}, {}},
        {"logging", {.error_handling = {"日志记录"}},
         {"把日志、校验、重试等稳定性要求写入用户级规则，提升默认实现质量。"}, {rules}},
        {"examples", {.help_patterns = {"提供代码示例"}},
         {"在后续协作里优先给出可运行示例，减少纯概念解释占比。"}, {agents}},
        {"a near label is no label", {.help_patterns = {"提供代码示例吧"}, .code_styles = {"简洁"}}, {fallback}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = build_report(c.profile, root);
        EXPECT_EQ(r.optimizations, c.optimizations);
        EXPECT_EQ(titles(r), c.repair_titles);
    }
}

// With labels touching every area, all three repairs appear in the order AGENTS, MEMORY, rules,
// each aimed at its file under the root.
TEST(InsightReport, RepairInstructionsInFull) {
    CodingInsight p;
    p.task_types = {"Bug修复"};
    p.tech_stack = {"Git"};
    p.common_issues = {"安全问题", "性能问题", "编译错误"};
    p.help_patterns = {"提供代码示例", "给出操作步骤"};
    p.code_styles = {"简洁代码"};
    p.error_handling = {"数据校验", "日志记录"};
    p.update_count = 1;
    const auto r = build_report(p, root);
    ASSERT_EQ(r.repair_instructions.size(), 3u);

    const auto& a = r.repair_instructions[0];
    EXPECT_EQ(a.target, "/h/.zovane/AGENTS.md");
    EXPECT_EQ(a.reason, "把长期协作习惯写入用户级 AGENTS，后续所有项目都能直接继承。");
    EXPECT_EQ(a.content,
              "## Insight Rules\n"
              "- 优先使用最小正确改动，保持实现集中，减少额外抽象。\n"
              "- 复杂任务先给出紧凑步骤，再落地代码和验证。\n"
              "- 涉及实现建议时优先提供直接可用的代码和命令。\n"
              "- 新增逻辑时优先补齐输入校验和错误分支。");

    const auto& m = r.repair_instructions[1];
    EXPECT_EQ(m.target, "/h/.zovane/MEMORY.md");
    EXPECT_EQ(m.reason, "把长期偏好写入用户级记忆，后续项目会在进入仓库时持续参考。");
    // without_times replaces the date on the "Date:" line, so the rest of the content can be
    // compared exactly.
    EXPECT_EQ(without_times(m.content),
              "[Insight 偏好摘要]\n- Date: @DATE@\n- Context: 由 /insight 用户级网页报告生成\n- Instructions:\n"
              "  - 长期关注的技术栈包括：Git\n"
              "  - 常见任务类型包括：Bug修复\n"
              "  - 常见问题包括：安全问题、性能问题、编译错误");

    const auto& u = r.repair_instructions[2];
    EXPECT_EQ(u.target, "/h/.zovane/rules/insight-rules.md");
    EXPECT_EQ(u.reason, "把常见失误和推荐动作收敛到规则文件，便于项目级持续规避。");
    EXPECT_EQ(u.content,
              "# Insight Generated Rules\n\n"
              "- 遇到性能相关任务时，先定位热点，再进行最小范围优化，并保留验证结果。\n"
              "- 涉及代码修改后优先运行编译验证，尽早暴露类型和依赖问题。\n"
              "- 处理输入、认证和外部依赖时优先检查校验、权限和敏感信息暴露。\n"
              "- 关键流程保留必要日志和失败上下文，方便后续排障。");

    // Four advice lines appear in the order shown; the fallback line is absent once any label
    // leads to advice.
    EXPECT_THAT(r.optimizations, ElementsAre("在后续协作里优先给出可运行示例，减少纯概念解释占比。",
                                             "把规则写入用户级 AGENTS，持续推动最小改动和清晰职责边界。",
                                             "为常见编译和依赖问题补充用户级排查清单，降低后续项目重复试错。",
                                             "把日志、校验、重试等稳定性要求写入用户级规则，提升默认实现质量。"));
    // With a count of one there is no update-count line; the issue list and the help-pattern list
    // each give one line.
    EXPECT_THAT(r.insights, ElementsAre("近期问题聚焦在：安全问题、性能问题、编译错误",
                                        "你更容易从这些帮助形式中获得收益：提供代码示例、给出操作步骤"));
    // The error-handling list adds a fourth habit line once it has entries.
    EXPECT_THAT(r.habits_summary, ElementsAre("高频任务集中在：Bug修复", "常接触技术栈：Git", "偏好的实现风格：简洁代码",
                                              "常讨论的稳定性模式：数据校验、日志记录"));
}

}  // namespace
}  // namespace zovane::test

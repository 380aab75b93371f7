/*
 * Table tests for the summary compactor's text helpers; each case pairs an input with the exact
 * result, and nullopt means the helper finds nothing to report.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "agents/summary_compactor.hpp"

using namespace zovane::runtime::agents::summary_compactor;
using Opt = std::optional<std::string>;

// The text after the last marker is kept and each whitespace run becomes one space; a result that
// is empty or blank gives nullopt.
TEST(SummaryCompactorTest, NormalizedOutput) {
    const std::pair<const char*, Opt> cases[] = {
        {"final=  结论：通过\n测试", "通过 测试"},
        {"  \n ", std::nullopt},
        {"结论：", std::nullopt},
        {"a  b\n\tc", "a b c"},
        {"before 结论：x final= y", "y"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(normalized_output(in), out) << in;
}

// Keywords match regardless of case. The result starts at a keyword and stops before its clause's
// stop, and text with no keyword gives nullopt.
TEST(SummaryCompactorTest, RiskSummary) {
    const std::pair<const char*, Opt> cases[] = {
        {"a perfectly fine and rather long text without any of the words", std::nullopt},
        {"", std::nullopt},
        {"实现完成。- 风险：缓存未失效。", "风险：缓存未失效"},
        {"Build ok; tests passed but flaky error in CI.", "but flaky error in CI"},
        {"x. risk here but also 但是有风险", "但是有风险"},
        {"RISK ahead", "RISK ahead"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(extract_risk_summary(in), out) << in;
}

// A word such as error or regression makes the result Negative even next to passed or No; text
// with no signal gives nullopt.
TEST(SummaryCompactorTest, Polarity) {
    const std::pair<const char*, std::optional<OutputPolarity>> cases[] = {
        {"all tests passed, no errors", OutputPolarity::Negative},
        {"No regression found", OutputPolarity::Negative},
        {"All checks passed", OutputPolarity::Positive},
        {"已修复并验证", OutputPolarity::Positive},
        {"进度更新", std::nullopt},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(detect_output_polarity(in), out) << in;
}

// Only a last sentence after a stop that states completion or failure is taken. A trailing stop,
// an ordinary last sentence or a text with no stop gives nullopt.
TEST(SummaryCompactorTest, FinalConsensus) {
    const std::pair<const char*, Opt> cases[] = {
        {"步骤一已执行。任务完成", "任务完成"},
        {"任务完成。", std::nullopt},
        {"Ran tests. All good", std::nullopt},
        {"Ran tests. build failed", "build failed"},
        {"no stop at all 完成", std::nullopt},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(extract_final_consensus(in), out) << in;
}

// Detail is cut at a blank or a stop, not where the script changes. Only the first line is kept,
// and blank input gives an empty string.
TEST(SummaryCompactorTest, ConflictDetail) {
    const std::pair<const char*, const char*> cases[] = {
        {"implementer=positive", "implementer=positive"},
        {"status=failed但可重试", "status=failed但可重试"},
        {"status=failed 但可重试", "但可重试"},
        {"   ", ""},
        {"line one\nline two", "line one"},
        {"ran. build failed", "build failed"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(compact_conflict_detail(in), out) << in;
}

// Only the first non-blank line is used, trimmed; the cases show when its lead sentence stays and
// when the sentence after the stop takes its place.
TEST(SummaryCompactorTest, AggregateOutput) {
    const std::pair<const char*, const char*> cases[] = {
        {"已按计划修改三个模块并更新了相应的测试用例。任务完成", "已按计划修改三个模块并更新了相应的测试用例"},
        {"修改完成。任务完成", "任务完成"},
        {"\n  \n first line here\nsecond", "first line here"},
        {"", ""},
        {"ok。风险：缓存", "风险：缓存"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(compact_aggregate_output(in), out) << in;
}

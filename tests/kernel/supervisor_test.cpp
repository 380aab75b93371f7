/*
 * Runs the kernel's agent pipeline end to end through Supervisor::execute, which returns the
 * events, the updated plan and the intents per step in an ExecutionResult. The event stream shows
 * three planning events from PlannerAgent, then, outside plan mode, a CoderAgent event and a
 * ReviewerAgent event for each step. Other tests fix how prompt words add web search and MCP
 * tools. They also fix the default arguments the coder gives each tool, the order of the
 * reviewer's rules, and that the planner leaves every step pending.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "agent/coder.hpp"
#include "agent/planner.hpp"
#include "agent/reviewer.hpp"
#include "agent/supervisor.hpp"
#include "json/tree.hpp"

namespace json = zovane::platform::json;
using namespace zovane::kernel;
using namespace zovane::kernel::agent;
using schema::ExecutionMode;
using schema::Step;
using schema::StepStatus;
using schema::Task;

namespace {

// Each event becomes one compact JSON line, so a whole stream compares at once.
std::vector<std::string> event_lines(const std::vector<event::Event>& events) {
    std::vector<std::string> lines;
    for (const auto& e : events) lines.push_back(json::to_text(e));
    return lines;
}

// at() throws std::out_of_range for a missing step, so a short plan fails the test rather than
// reading past the end.
std::vector<std::string> step_tools(const ExecutionResult& r, std::size_t index) { return r.plan.steps.at(index).tools; }

// Each intent prints as its name, its input as compact JSON and its executes flag as true or
// false, each ending in ";".
std::string intents_text(const std::vector<ToolCallIntent>& intents) {
    std::string out;
    for (const auto& i : intents) out += fmt::format("{} {} {};", i.name, json::dump(i.input), i.executes);
    return out;
}

}  // namespace

TEST(SupervisorTest, BuildTaskGolden) {
    // The stdin text appears in neither the events nor the plan.
    ExecutionResult r = Supervisor{}.execute(Task{"修复登录 bug", ExecutionMode::Build, "ignored"});
    // The stream has three planning events. Each step then adds a coder thinking event, one
    // tool_call_started per intent, a reviewer thinking event and a pass message, and a final done
    // closes it. With 1, 2, 0, 2 and 0 tools over the five steps, that gives 3 + 4 + 5 + 3 + 5 + 3
    // + 1 = 24 events.
    const std::vector<std::string> expected{
        R"({"type":"message","content":"收到任务：修复登录 bug"})",
        R"({"type":"plan_generated","steps":["分析任务需求和约束","扫描工作区上下文","制定执行方案","执行工具调用","验证执行结果"]})",
        R"({"type":"done","summary":"规划完成，等待执行"})",
        R"({"type":"thinking","content":"准备执行步骤 1: 分析任务需求和约束"})",
        R"({"type":"tool_call_started","name":"fs.read","input":{"path":"README.md"}})",
        R"({"type":"thinking","content":"审查步骤 1: 分析任务需求和约束"})",
        R"({"type":"message","content":"步骤 1 通过审查"})",
        R"({"type":"thinking","content":"准备执行步骤 2: 扫描工作区上下文"})",
        R"({"type":"tool_call_started","name":"fs.read","input":{"path":"README.md"}})",
        R"({"type":"tool_call_started","name":"fs.search","input":{"pattern":"fn"}})",
        R"({"type":"thinking","content":"审查步骤 2: 扫描工作区上下文"})",
        R"({"type":"message","content":"步骤 2 通过审查"})",
        R"({"type":"thinking","content":"准备执行步骤 3: 制定执行方案"})",
        R"({"type":"thinking","content":"审查步骤 3: 制定执行方案"})",
        R"({"type":"message","content":"步骤 3 通过审查"})",
        R"({"type":"thinking","content":"准备执行步骤 4: 执行工具调用"})",
        R"({"type":"tool_call_started","name":"shell.exec","input":{"command":"pwd"}})",
        R"({"type":"tool_call_started","name":"git.diff","input":{}})",
        R"({"type":"thinking","content":"审查步骤 4: 执行工具调用"})",
        R"({"type":"message","content":"步骤 4 通过审查"})",
        R"({"type":"thinking","content":"准备执行步骤 5: 验证执行结果"})",
        R"({"type":"thinking","content":"审查步骤 5: 验证执行结果"})",
        R"({"type":"message","content":"步骤 5 通过审查"})",
        R"({"type":"done","summary":"任务完成，共完成 5 个步骤"})",
    };
    EXPECT_EQ(event_lines(r.events), expected);

    // Every step ends Completed after review, and the plan's mode is the debug name Build.
    EXPECT_EQ(json::to_text(r.plan),
              R"({"task":"修复登录 bug","steps":[)"
              R"({"id":1,"description":"分析任务需求和约束","tools":["fs.read"],"expected_output":"明确的任务目标","status":"completed"},)"
              R"({"id":2,"description":"扫描工作区上下文","tools":["fs.read","fs.search"],"expected_output":"相关文件和代码","status":"completed"},)"
              R"({"id":3,"description":"制定执行方案","tools":[],"expected_output":"具体的执行步骤","status":"completed"},)"
              R"({"id":4,"description":"执行工具调用","tools":["shell.exec","git.diff"],"expected_output":"执行结果","status":"completed"},)"
              R"({"id":5,"description":"验证执行结果","tools":[],"expected_output":"验证报告","status":"completed"}],"mode":"Build"})");
    EXPECT_EQ(r.prompt, "修复登录 bug");
    EXPECT_EQ(r.mode, ExecutionMode::Build);

    // Only steps with tools get an entry, so steps 3 and 5 are absent and the entries carry step
    // ids 1, 2 and 4.
    ASSERT_EQ(r.tool_calls.size(), 3u);
    EXPECT_EQ(r.tool_calls[0].first, 1u);
    EXPECT_EQ(intents_text(r.tool_calls[0].second), R"(fs.read {"path":"README.md"} false;)");
    EXPECT_EQ(r.tool_calls[1].first, 2u);
    EXPECT_EQ(intents_text(r.tool_calls[1].second), R"(fs.read {"path":"README.md"} false;fs.search {"pattern":"fn"} false;)");
    EXPECT_EQ(r.tool_calls[2].first, 4u);
    // Only shell.exec is marked as executing.
    EXPECT_EQ(intents_text(r.tool_calls[2].second), R"(shell.exec {"command":"pwd"} true;git.diff {} false;)");
}

TEST(SupervisorTest, PlanModeOnlyPlans) {
    // The prompt contains "docs", which adds web search to step 2 even in plan mode.
    ExecutionResult r = Supervisor{}.execute(Task{"look at mcp.ctx.query docs", ExecutionMode::Plan, std::nullopt});
    // Plan mode yields three Pending steps, no tool calls and only the three planning events.
    ASSERT_EQ(r.plan.steps.size(), 3u);
    for (const Step& s : r.plan.steps) EXPECT_EQ(s.status, StepStatus::Pending);
    EXPECT_EQ(r.plan.mode, "Plan");
    EXPECT_EQ(step_tools(r, 1), (std::vector<std::string>{"fs.read", "fs.search", "web.search"}));
    EXPECT_TRUE(r.tool_calls.empty());
    EXPECT_EQ(event_lines(r.events),
              (std::vector<std::string>{
                  R"({"type":"message","content":"收到任务：look at mcp.ctx.query docs"})",
                  R"({"type":"plan_generated","steps":["分析任务需求和约束","扫描工作区上下文","制定执行方案"]})",
                  R"({"type":"done","summary":"规划完成，等待执行"})"}));
}

TEST(SupervisorTest, WebKeywordsAfterLowerCasing) {
    const std::vector<std::string> with_web{"fs.read", "fs.search", "web.search"};
    const std::vector<std::string> without{"fs.read", "fs.search"};
    struct Case {
        const char* prompt;
        bool web;
    };
    // Matching is by substring after lower-casing. So "websites", "docstring" and "SeArCh" all
    // count, while spaced-out letters and fullwidth letters do not, and some prompts written only
    // in Chinese count too.
    for (const Case& c : {Case{"Check the WEB page", true}, Case{"list websites", true}, Case{"fix the docstring", true},
                          Case{"请搜索并联网查文档, then search the web docs", true}, Case{"SeArCh it", true},
                          Case{"请查阅文档", true}, Case{"refactor the parser", false}, Case{"w e b", false},
                          Case{"ＷＥＢ", false}}) {
        SCOPED_TRACE(c.prompt);
        EXPECT_EQ(step_tools(Supervisor{}.execute(Task{c.prompt, ExecutionMode::Yolo, std::nullopt}), 1),
                  c.web ? with_web : without);
    }
    ExecutionResult r = Supervisor{}.execute(Task{"Search the WEB", ExecutionMode::Build, std::nullopt});
    // Step 2's third intent is the web search, and its query is the step description.
    ASSERT_EQ(r.tool_calls[1].second.size(), 3u);
    EXPECT_EQ(json::dump(r.tool_calls[1].second[2].input), R"({"query":"扫描工作区上下文"})");
    EXPECT_EQ(r.plan.mode, "Build");
    // A plain Build run has 24 events, so the extra web intent brings it to 25.
    EXPECT_EQ(r.events.size(), 25u);  // one more tool-call start than the plain run
}

TEST(SupervisorTest, McpToolNamesFromThePrompt) {
    ExecutionResult r =
        Supervisor{}.execute(Task{"run mcp.ctx.query, then mcp.ctx.query again", ExecutionMode::Build, std::nullopt});
    // Each MCP name found in the prompt is appended to step 4's tools, duplicates included.
    EXPECT_EQ(step_tools(r, 3), (std::vector<std::string>{"shell.exec", "git.diff", "mcp.ctx.query", "mcp.ctx.query"}));
    ASSERT_EQ(r.tool_calls.size(), 3u);
    EXPECT_EQ(intents_text(r.tool_calls[2].second),
              R"(shell.exec {"command":"pwd"} true;git.diff {} false;)"
              R"(mcp.ctx.query {"query":"执行工具调用"} true;mcp.ctx.query {"query":"执行工具调用"} true;)");
    EXPECT_EQ(r.plan.mode, "Build");

    struct Case {
        const char* prompt;
        std::vector<std::string> names;
    };
    // As these cases expect, a token must begin with lowercase "mcp." and hold a second dot, so
    // mcp.server and capitalised forms are not taken. A leading bracket or quote stops a match.
    // Trailing ASCII punctuation and braces are cut off, which turns "mcp.." into "mcp". ASCII and
    // Unicode spaces both split tokens, but a trailing ideographic full stop stays.
    const Case cases[] = {
        {"mcp.server alone", {}},
        {"MCP.a.b Mcp.a.b", {}},
        {"(mcp.a.b) [mcp.c.d]", {}},
        {"call mcp.a.b).", {"mcp.a.b"}},
        {"\"mcp.a.b\"", {}},
        {"mcp.a.b\" mcp.c.d';:,", {"mcp.a.b", "mcp.c.d"}},
        {"mcp..", {"mcp"}},
        {"mcp.x.y\u3000mcp.z.w\u00a0mcp.q.r\tmcp.s.t\nend", {"mcp.x.y", "mcp.z.w", "mcp.q.r", "mcp.s.t"}},
        {"mcp.a.b.c{}", {"mcp.a.b.c"}},
        {"mcp.工具.查询。", {"mcp.工具.查询。"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prompt);
        EXPECT_EQ(mcp_tool_names(c.prompt), c.names);
    }

    // "mcp" is no MCP name to the coder: an empty object that does not execute.
    ExecutionResult bare = Supervisor{}.execute(Task{"mcp..", ExecutionMode::Yolo, std::nullopt});
    // The first two intents are step 4's fixed tools; the third comes from the prompt.
    EXPECT_EQ(intents_text(bare.tool_calls[2].second),
              R"(shell.exec {"command":"pwd"} true;git.diff {} false;mcp {} false;)");
}

TEST(SupervisorTest, EmptyPrompt) {
    // An empty prompt still yields the full five-step plan and 24 events, as in the golden run.
    ExecutionResult r = Supervisor{}.execute(Task{"", ExecutionMode::Build, std::nullopt});
    EXPECT_EQ(json::to_text(r.events.front()), R"({"type":"message","content":"收到任务："})");
    EXPECT_EQ(r.events.size(), 24u);
    EXPECT_EQ(r.plan.completed_count(), 5u);
}

TEST(CoderTest, DefaultArguments) {
    Step step{9, "do it", {"fs.read", "fs.search", "web.search", "shell.exec", "git.diff", "mcp.s.t", "mcp.", "MCP.s.t",
                           "fs.write", "shell.exec2"},
              "out", StepStatus::Pending};
    // execute_step takes the step by reference and sets it Running, even from Completed as shown
    // below. It gives one intent per listed tool, in order.
    CoderOutput out = CoderAgent{}.execute_step(step);
    EXPECT_EQ(step.status, StepStatus::Running);
    EXPECT_EQ(out.step_id, 9u);
    // The summary counts the intents prepared, here all 10.
    EXPECT_EQ(out.summary, "步骤 9 已准备 10 个工具调用");
    // Tools without a known default, including case variants and near names, get an empty object
    // and do not execute. Names beginning with "mcp." get the step description as their query and
    // execute, even the bare "mcp.".
    EXPECT_EQ(intents_text(out.tool_calls),
              R"(fs.read {"path":"README.md"} false;fs.search {"pattern":"fn"} false;)"
              R"(web.search {"query":"do it"} false;shell.exec {"command":"pwd"} true;git.diff {} false;)"
              R"(mcp.s.t {"query":"do it"} true;mcp. {"query":"do it"} true;MCP.s.t {} false;)"
              R"(fs.write {} false;shell.exec2 {} false;)");
    ASSERT_EQ(out.events.size(), 1u);
    EXPECT_EQ(json::to_text(out.events[0]), R"({"type":"thinking","content":"准备执行步骤 9: do it"})");

    Step empty{3, "制定执行方案", {}, "x", StepStatus::Completed};
    CoderOutput none = CoderAgent{}.execute_step(empty);
    EXPECT_EQ(none.summary, "步骤 3 已准备 0 个工具调用");
    EXPECT_TRUE(none.tool_calls.empty());
    EXPECT_EQ(empty.status, StepStatus::Running);
}

TEST(ReviewerTest, RulesInOrder) {
    struct Case {
        StepStatus status;
        const char* summary;
        bool approved;
        std::vector<std::string> suggestions;
        std::vector<schema::ReviewIssue> issues;
    };
    // The issue text names step id 4.
    const schema::ReviewIssue odd{"步骤 4 状态异常", std::nullopt, true};
    // The rules apply in order. Completed approves; otherwise a summary containing 完成 approves;
    // otherwise Running approves with a suggestion; anything else is refused with the one issue.
    // The Running case with 完成 gets no suggestion, which shows the summary check comes first.
    const Case cases[] = {
        {StepStatus::Completed, "", true, {}, {}},
        {StepStatus::Pending, "已完成", true, {}, {}},
        {StepStatus::Running, "步骤 4 已准备 1 个工具调用", true, {"步骤正在执行"}, {}},
        {StepStatus::Running, "完成", true, {}, {}},
        {StepStatus::Pending, "x", false, {}, {odd}},
        {StepStatus::Failed, "failed", false, {}, {odd}},
        {StepStatus::Skipped, "", false, {}, {odd}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.summary);
        Step step{4, "执行工具调用", {}, "", c.status};
        ReviewerOutput out = ReviewerAgent{}.review_step(step, c.summary);
        EXPECT_EQ(out.review.approved, c.approved);
        EXPECT_EQ(out.review.suggestions, c.suggestions);
        EXPECT_EQ(out.review.issues, c.issues);
        ASSERT_EQ(out.events.size(), 1u);
        // Each review emits the same thinking event whatever its outcome.
        EXPECT_EQ(json::to_text(out.events[0]), R"({"type":"thinking","content":"审查步骤 4: 执行工具调用"})");
    }
}

TEST(PlannerTest, PlannerKeepsItsPlanPending) {
    Task task{"x", ExecutionMode::Yolo, std::nullopt};
    // Run alone, the planner gives Yolo mode five steps where plan mode gets three. The steps have
    // ids 1 to 5, all stay Pending, and the plan's mode text is the debug name.
    AgentOutput planned = PlannerAgent{}.run(task);
    EXPECT_EQ(planned.plan.mode, "Yolo");
    EXPECT_EQ(planned.mode, ExecutionMode::Yolo);
    ASSERT_EQ(planned.plan.steps.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(planned.plan.steps[i].id, i + 1);
        EXPECT_EQ(planned.plan.steps[i].status, StepStatus::Pending);
    }
    EXPECT_EQ(planned.events.size(), 3u);
}

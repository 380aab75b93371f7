/*
 * Tests the role-driven agent orchestration at four levels: the summary text of a single worker,
 * how worker results are folded into an execution report, conflict detection and summary records
 * across workers, and a full run from an execution context to a checkpointed report. Helpers in
 * the anonymous namespace build WorkerRunResult and ExecutionResult values by hand, so each test
 * can set role, summary, success and route on its own without running a real worker. All tests
 * read the one builtin role registry and never change it. Tests that run workers use a
 * TempWorkspace, so files and checkpoints land in a scratch directory.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "agents/orchestrator.hpp"
#include "agents/role_registry.hpp"
#include "agents/worker.hpp"
#include "support/scoped_dir.hpp"
#include "support/workspace.hpp"

using namespace zovane;
using namespace zovane::runtime::agents;
using kernel::event::Event;
using kernel::execution::ExecutionContext;
using kernel::execution::ExecutionReport;
using kernel::execution::TaskRunState;
using orchestrator::WorkerRunResult;
using runtime::model_routing::ModelRoutePlan;
using runtime::model_routing::RoutedModel;
using test::TempWorkspace;
using Texts = std::vector<std::string>;

namespace {

// Built once at static initialisation. role() and the group-loop test look roles up here.
const role_registry::RoleRegistry registry = role_registry::RoleRegistry::builtin();

// Returns the builtin role with exactly this id. For any other id it returns a bare role that
// carries only the id, which lets tests use ids the registry lacks ("x", "custom", "Reporter") and
// check how unknown roles are treated.
kernel::agent::AgentRole role(const std::string& id) {
    if (const auto* r = registry.find(id)) return *r;
    kernel::agent::AgentRole other;
    other.id = id;
    return other;
}

// Fakes the result of a worker for role_id. The task id and worker id are both
// "agent-task-<role>", and the model summary is always "policy". A route such as "a/m1" is split
// at its first slash into provider "a" and model "m1", with score 7 and thinking on. One fixed
// fallback b/m2 with score 3 is always added.
WorkerRunResult worker_result(const std::string& role_id, std::string summary,
                              std::optional<std::string> route = std::nullopt, bool success = true) {
    WorkerRunResult w;
    w.task = {"agent-task-" + role_id, role_id + " task", "p", role_id};
    w.role = role(role_id);
    w.worker_id = w.task.id;
    w.summary = std::move(summary);
    w.success = success;
    w.model_summary = "policy";
    if (route) {
        const auto slash = route->find('/');
        ModelRoutePlan plan;
        // The fold test expects these exact numbers in its event text: "a/m1" gives "score=7
        // thinking=true", and the fallback prints as "b/m2(3)".
        plan.primary = RoutedModel{route->substr(0, slash), route->substr(slash + 1), {"r"}, 7, true};
        plan.fallbacks = {RoutedModel{"b", "m2", {}, 3, false}};
        plan.reason = "role=" + role_id + " auto_route=true";
        w.route = worker::ResolvedRoleRoute{plan, "route summary"};
    }
    return w;
}

// The pointers point into ws, so ws must outlive the returned vector and must not be resized.
// Every call site passes a vector that lives across the call.
std::vector<const WorkerRunResult*> refs(const std::vector<WorkerRunResult>& ws) {
    std::vector<const WorkerRunResult*> out;
    for (const auto& w : ws) out.push_back(&w);
    return out;
}

// Keeps only the kind of each record, in order, so a case table can compare ordered kind lists.
Texts kinds(const std::vector<kernel::execution::ConflictRecord>& records) {
    Texts out;
    for (const auto& r : records) out.push_back(r.kind);
    return out;
}

// Builds `completed` plan steps with ids 1..n, all marked Completed, plus the given events. When
// tools is non-empty it adds one tool-call batch numbered 1, with one intent per tool name and
// empty object arguments.
kernel::agent::ExecutionResult result_with(std::vector<Event> events, Texts tools, std::size_t completed) {
    kernel::agent::ExecutionResult r;
    for (std::size_t i = 0; i < completed; ++i)
        r.plan.steps.push_back({i + 1, "s", {}, "", kernel::schema::StepStatus::Completed});
    r.events = std::move(events);
    std::vector<kernel::agent::ToolCallIntent> intents;
    for (auto& t : tools) intents.push_back({t, platform::json::Tree::object(), false});
    if (!intents.empty()) r.tool_calls.push_back({1, std::move(intents)});
    return r;
}

}  // namespace

// The step count comes from the completed steps and the coverage phrase from the tool names. The
// trimmed text of the Done event ("all done") becomes the conclusion.
TEST(WorkerTest, RoleSummaryCoverageAndConclusion) {
    const auto implementer = role("implementer");
    EXPECT_EQ(worker::build_role_summary(implementer, result_with({Event::Done{"  all done  "}}, {}, 5)),
              "实现结果已整理，完成 5 个步骤，执行涉及 基础执行流程。实现结论：all done");
    // The fs.read/fs.search tools, shell.exec and git.diff each map to a phrase, and these are
    // joined in that fixed order whatever the input order. The MCP and web.search phrases appear
    // only when no other category is present, and an empty tool list gives the basic-flow phrase.
    const std::pair<Texts, const char*> coverage[] = {
        {{}, "基础执行流程"},
        {{"fs.read", "git.diff"}, "代码读取与差异检查"},
        {{"fs.read", "shell.exec", "git.diff"}, "代码读取、命令执行与差异检查"},
        {{"fs.search", "shell.exec"}, "代码读取与命令执行"},
        {{"fs.read"}, "代码读取"},
        {{"mcp.server.tool"}, "外部 MCP 工具"},
        {{"web.search", "git.diff"}, "差异检查"},
        {{"web.search"}, "联网检索"},
        {{"shell.exec"}, "命令执行"},
    };
    // Role "x" is not in the registry, so it gets the generic label. With no Done event the
    // conclusion falls back to a default text.
    for (const auto& [tools, text] : coverage) {
        const auto line = worker::build_role_summary(role("x"), result_with({}, tools, 0));
        EXPECT_EQ(line, fmt::format("执行结果已整理，完成 0 个步骤，覆盖 {}。执行结论：任务已完成", text));
    }
    // Any letter case of a failure signal in a message switches the label.
    EXPECT_EQ(worker::build_role_summary(role("reporter"), result_with({Event::Message{"Risk here"}}, {}, 1)),
              "汇总风险已生成，完成 1 个步骤，参考了 基础执行流程。主结论：任务已完成");
    // "Reporter" with a capital R is not in the registry, so the generic label is used. The Error
    // text "boom" becomes the conclusion, and the failure turns the label into the risk form.
    EXPECT_EQ(worker::build_role_summary(role("Reporter"), result_with({Event::Error{"boom"}}, {}, 0)),
              "执行风险已识别，完成 0 个步骤，覆盖 基础执行流程。执行结论：boom");
    // The signal is found inside longer words, so "ERRORS" counts.
    EXPECT_TRUE(worker::contains_failure_signal("ERRORS everywhere"));
    EXPECT_FALSE(worker::contains_failure_signal("fine"));
}

// Covers the model-policy text for a known and an unknown role, and the fixed first, second and
// last events of a sub-agent run.
TEST(WorkerTest, RunSubAgentEventsAndPolicyText) {
    TempWorkspace ws;
    const auto analyst = role("requirement-analyst");
    // The analyst role fixes thinking on and turns on auto routing. An unregistered role leaves
    // every field at auto and auto_route false.
    EXPECT_EQ(worker::resolve_role_model_summary(analyst),
              "provider=auto, model=auto, thinking=true, reasoning_effort=auto, auto_route=true");
    EXPECT_EQ(worker::resolve_role_model_summary(role("custom")),
              "provider=auto, model=auto, thinking=auto, reasoning_effort=auto, auto_route=false");

    const auto r = worker::run_sub_agent({"agent-task-1", "implementer task", "fix it", "implementer"},
                                         role("implementer"), ws.root(), {});
    EXPECT_EQ(r.worker_id, "agent-task-1");
    EXPECT_TRUE(r.success);
    EXPECT_FALSE(r.route);
    // The first event announces the start, the second records the model policy as thinking, and
    // the last announces completion. Any events in between come from the run itself.
    ASSERT_GE(r.events.size(), 3u);
    EXPECT_EQ(r.events.front(), Event(Event::Message{"子 Agent [implementer] 开始处理任务：implementer task"}));
    EXPECT_EQ(r.events[1], Event(Event::Thinking{"角色模型策略：" + r.model_summary}));
    EXPECT_EQ(r.events.back(), Event(Event::Done{"子 Agent [implementer] 完成任务：implementer task"}));
    // rfind(prefix, 0) == 0 is a prefix test: an implementer summary starts with the
    // implementation label.
    EXPECT_EQ(r.summary.rfind("实现", 0), 0u) << r.summary;
}

// For each worker in input order, the fold emits a bind message and a policy thinking event. The
// primary and fallback route lines follow only when the worker has a route, and then come the
// worker's own events. A route record is added only for a routed worker, and one tool record
// "subagent.<role>" with no step id is added for every worker.
TEST(OrchestratorResultsTest, FoldAppendsEventsRoutesAndToolRecords) {
    std::vector<WorkerRunResult> ws{worker_result("implementer", "完成", "a/m1"), worker_result("reporter", "ok")};
    ws[0].events = {Event::Message{"own"}};
    ExecutionReport report;
    orchestrator::fold_worker_results(report, ws);
    const std::vector<Event> expected{
        Event::Message{"子 Agent [agent-task-implementer] 绑定角色 [implementer]"},
        Event::Thinking{"子 Agent [agent-task-implementer] 模型决策：policy"},
        Event::Thinking{"子 Agent [agent-task-implementer] 主路由：a/m1 score=7 thinking=true"},
        Event::Thinking{"子 Agent [agent-task-implementer] 备选路由：b/m2(3)"},
        Event::Message{"own"},
        Event::Message{"子 Agent [agent-task-reporter] 绑定角色 [reporter]"},
        Event::Thinking{"子 Agent [agent-task-reporter] 模型决策：policy"},
    };
    EXPECT_EQ(report.events, expected);
    // Only the implementer had a route, so there is exactly one route record.
    ASSERT_EQ(report.route_records.size(), 1u);
    EXPECT_EQ(report.route_records[0].primary.model_name, "m1");
    EXPECT_EQ(report.route_records[0].fallbacks.size(), 1u);
    ASSERT_EQ(report.tool_records.size(), 2u);
    EXPECT_EQ(report.tool_records[1].tool_name, "subagent.reporter");
    EXPECT_EQ(report.tool_records[1].step_id, std::nullopt);
}

// Each row lists a set of workers and the conflict kinds expected, in order. A single worker never
// conflicts, even with a failure word. Identical primary routes do not conflict. A success
// mismatch gives status_conflict and differing primaries give route_conflict. An implementer
// completion against reviewer findings gives three kinds; without a completion word only
// conclusion_conflict remains.
TEST(OrchestratorResultsTest, ConflictKinds) {
    const struct {
        const char* name;
        std::vector<WorkerRunResult> workers;
        Texts kinds;
    } cases[] = {
        {"single worker", {worker_result("implementer", "失败", "a/m")}, {}},
        {"same route", {worker_result("implementer", "x", "a/m"), worker_result("reporter", "x", "a/m")}, {}},
        {"status",
         {worker_result("implementer", "x", std::nullopt, true), worker_result("reporter", "x", std::nullopt, false)},
         {"status_conflict"}},
        {"routes", {worker_result("implementer", "x", "a/m"), worker_result("reporter", "x", "b/n")},
         {"route_conflict"}},
        {"validation",
         {worker_result("implementer", "实现完成"), worker_result("code-reviewer", "发现回归")},
         {"validation_conflict", "conclusion_conflict", "polarity_conflict"}},
        {"no positive implementer",
         {worker_result("implementer", "进度"), worker_result("code-reviewer", "发现回归")},
         {"conclusion_conflict"}},
    };
    // SCOPED_TRACE labels any failure with the case name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kinds(orchestrator::collect_conflict_records(refs(c.workers))), c.kinds);
    }
    // Reuses the validation case to check the summary and details of record 0 (validation) and
    // record 2 (polarity).
    const std::vector<WorkerRunResult> vs{worker_result("implementer", "实现完成"),
                                          worker_result("code-reviewer", "发现回归")};
    const auto records = orchestrator::collect_conflict_records(refs(vs));
    EXPECT_EQ(records[0].summary, "implementation completion conflicts with validation findings: code-reviewer");
    EXPECT_EQ(records[0].details, Texts{"code-reviewer: 发现回归"});
    EXPECT_EQ(records[2].summary, "mixed role conclusion polarity: implementer=positive, code-reviewer=negative");
    EXPECT_EQ(records[2].details, (Texts{"implementer=positive", "code-reviewer=negative"}));
    // The primary routes are listed sorted, not in worker order: the first worker has b/n, yet the
    // summary reads "a/m, b/n".
    const std::vector<WorkerRunResult> rs{worker_result("implementer", "x", "b/n"), worker_result("reporter", "x", "a/m")};
    const auto routes = orchestrator::collect_conflict_records(refs(rs));
    EXPECT_EQ(routes[0].summary, "multiple primary routes: a/m, b/n");
    EXPECT_EQ(routes[0].details, (Texts{"a/m", "b/n"}));

    std::vector<Texts> conflicts;
    for (const auto& r : records) conflicts.push_back({r.summary});
    // The task text is trimmed (" t " becomes "t"). Because a validation conflict is among the
    // records, the recommended action is to fix the validation findings first.
    const auto summary = orchestrator::build_summary_record(" t ", vs, {records[0].summary}, records);
    EXPECT_EQ(summary.recommended_next_action, "先修复验证阶段发现的阻塞或回归，再重新执行验证与裁决。");
    EXPECT_EQ(summary.task, "t");
}

// Items are ordered by role rank, not by input: implementer, then reporter, then custom, which has
// no rank and sorts last. Items without a route show "auto". The reporter's summary also becomes
// the overall conclusion.
TEST(OrchestratorResultsTest, SummaryRecordAndAggregateInRoleOrder) {
    const std::vector<WorkerRunResult> ws{worker_result("custom", "其他输出"), worker_result("reporter", "汇报内容"),
                                          worker_result("implementer", "改好了", "p/m")};
    const auto record = orchestrator::build_summary_record("fix", ws, {}, {});
    EXPECT_EQ(record.roles, (Texts{"implementer", "reporter", "custom"}));
    ASSERT_EQ(record.items.size(), 3u);
    EXPECT_EQ(record.items[0].route, "p/m");
    EXPECT_EQ(record.items[1].route, "auto");
    EXPECT_EQ(record.reporter_summary, "汇报内容");
    EXPECT_EQ(record.overall_conclusion, "汇报内容");
    // With no conflicts and an implementer present, the next action moves on to verification.
    EXPECT_EQ(record.recommended_next_action, "进入验证与审查阶段，确认改动行为和回归风险。");
    // The aggregate lists task, roles, reporter_summary and the conflicts joined by " | ", then
    // one "- role [route]: summary" line per worker in rank order. Lines are joined by newlines
    // with no trailing newline.
    EXPECT_EQ(orchestrator::aggregate_worker_results(" fix ", ws, {"c1", "c2"}),
              "task=fix\nroles=implementer,reporter,custom\nreporter_summary=汇报内容\nconflicts=c1 | c2\n"
              "- implementer [p/m]: 改好了\n- reporter [auto]: 汇报内容\n- custom [auto]: 其他输出");

    // With no workers there are no roles, no conclusion and no action, and the aggregate holds
    // only the task and roles lines.
    const auto empty = orchestrator::build_summary_record("t", {}, {}, {});
    EXPECT_TRUE(empty.roles.empty());
    EXPECT_EQ(empty.overall_conclusion, std::nullopt);
    EXPECT_EQ(empty.recommended_next_action, std::nullopt);
    EXPECT_EQ(orchestrator::aggregate_worker_results("t", {}, {}), "task=t\nroles=");

    // Risks: conflict texts and item risks, sorted, each once.
    const std::vector<WorkerRunResult> risky{worker_result("test-engineer", "有风险")};
    // "test-engineer: 有风险" comes from both the conflicts and the item, yet appears only once.
    // Because conflicts are present, the action is to resolve conflicts first.
    const auto r = orchestrator::build_summary_record("t", risky, {"zz", "test-engineer: 有风险", "aa"}, {});
    EXPECT_EQ(r.key_risks, (Texts{"aa", "test-engineer: 有风险", "zz"}));
    EXPECT_EQ(r.recommended_next_action, "先消解角色间冲突，再进入下一步执行或交付。");
    // Rank lookup is case-sensitive. An unknown id gets the maximum uint64, which sorts it after
    // every known role.
    EXPECT_EQ(orchestrator::role_rank("reporter"), 7u);
    EXPECT_EQ(orchestrator::role_rank("Reporter"), std::numeric_limits<std::uint64_t>::max());
}

// Runs a build-mode task under Prompt approval. The fixed plan puts implementer and reporter in
// one parallel group. Events run in this order: mode message, group start and end, folded worker
// events, then the summary thinking event and Done. The run gives two hook records, one
// checkpoint, no plan steps and the Completed state.
TEST(OrchestratorRunTest, TwoWorkersOneGroupEndToEnd) {
    TempWorkspace ws;
    // The run is made with the workspace as the current directory.
    test::ScopedCwd cwd(ws.root());
    const runtime::checkpoint::CheckpointStorage storage(ws.root());
    const auto context = ExecutionContext::for_task({"fix the login form", kernel::schema::ExecutionMode::Build, {}},
                                                    kernel::execution::ApprovalPolicy::Prompt);
    const auto run = orchestrator::execute_role_driven_orchestration(context, storage);
    ASSERT_TRUE(run.report);
    const auto& report = *run.report;
    ASSERT_GE(report.events.size(), 5u);
    EXPECT_EQ(report.events[0], Event(Event::Message{"进入角色驱动编排模式：DefaultFixed"}));
    EXPECT_EQ(report.events[1], Event(Event::Message{"开始执行并发组 #1，任务数：2"}));
    EXPECT_EQ(report.events[2], Event(Event::Message{"并发组 #1 执行完成"}));
    EXPECT_EQ(report.events[3], Event(Event::Message{"子 Agent [agent-task-1] 绑定角色 [implementer]"}));
    EXPECT_EQ(report.events[report.events.size() - 2],
              Event(Event::Thinking{"主 Agent 汇总裁决完成，汇总角色数：2"}));
    EXPECT_EQ(report.events.back(), Event(Event::Done{"角色驱动编排完成，子 Agent 数量：2"}));
    ASSERT_EQ(report.hook_records.size(), 2u);
    // The task is classed as Implement, and complexity and risk print with two decimals.
    EXPECT_EQ(report.hook_records[0].message,
              "task_type=Implement, complexity=0.20, risk=0.20, selected_roles=implementer,reporter");
    EXPECT_EQ(report.hook_records[1].message, "workers=2");
    ASSERT_EQ(report.checkpoint_refs.size(), 1u);
    // The checkpoint appears both as a report reference and as the only entry in storage.
    EXPECT_EQ(storage.list().size(), 1u);
    EXPECT_EQ(report.tool_records.size(), 2u);
    ASSERT_TRUE(report.summary_record);
    EXPECT_EQ(report.summary_record->roles, (Texts{"implementer", "reporter"}));
    ASSERT_TRUE(report.final_output);
    // The final output is the aggregate text, checked here by its prefix.
    EXPECT_EQ(report.final_output->rfind("task=fix the login form\nroles=implementer,reporter\n", 0), 0u);
    EXPECT_EQ(run.state, TaskRunState::Completed);
    ASSERT_TRUE(report.plan);
    EXPECT_EQ(report.plan->mode, "build");
    EXPECT_TRUE(report.plan->steps.empty());
}

// Groups run in order, numbered from 1. Each announces the count of ids it lists, including
// unknown ones. An unknown task id or a role missing from the role list yields an Error event and
// is skipped, and an empty group still logs its start and end. Results keep only the runnable
// tasks, in group order.
TEST(OrchestratorRunTest, GroupLoopReportsMissingTasksAndRoles) {
    TempWorkspace ws;
    kernel::agent::AgentExecutionPlan plan;
    plan.tasks = {{"agent-task-1", "t", "fix it", "implementer"}, {"agent-task-2", "t", "fix it", "nobody"},
                  {"agent-task-3", "t", "fix it", "reporter"}};
    // Group 1 reports two tasks although only agent-task-1 exists, because the count is taken
    // before the lookup.
    plan.parallel_groups = {{"agent-task-1", "missing"}, {}, {"agent-task-2", "agent-task-3"}};
    std::vector<Event> events;
    const auto results = orchestrator::execute_parallel_groups(plan, registry.roles(), ws.root(), {}, events);
    const std::vector<Event> expected{
        Event::Message{"开始执行并发组 #1，任务数：2"}, Event::Error{"未找到子任务: missing"},
        Event::Message{"并发组 #1 执行完成"},          Event::Message{"开始执行并发组 #2，任务数：0"},
        Event::Message{"并发组 #2 执行完成"},          Event::Message{"开始执行并发组 #3，任务数：2"},
        Event::Error{"缺少角色定义: nobody"},          Event::Message{"并发组 #3 执行完成"},
    };
    EXPECT_EQ(events, expected);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].worker_id, "agent-task-1");
    EXPECT_EQ(results[1].worker_id, "agent-task-3");
}

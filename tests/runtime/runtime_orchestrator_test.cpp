/*
 * Checks `gate_and_run`'s decision for each mode, approval policy and rule set, then full
 * orchestrator runs against a fake registry. The full runs check the order of lifecycle hooks, the
 * tool records, what the checkpoint saves, and that the run fails when no checkpoint can be saved.
 * The helpers build tool specs with empty parameter objects. The fake registry holds a read-only
 * tool that succeeds, a read-only tool whose executor throws, and an execute-level tool that needs
 * approval. `context` fixes the task id that the hook message check expects, and `points` reduces
 * a report to its ordered lifecycle points.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "error.hpp"
#include "json/tree.hpp"
#include "orchestrator/orchestrator.hpp"
#include "support/workspace.hpp"
#include "tools/executor.hpp"

using namespace zovane;
using kernel::event::Event;
using kernel::execution::ApprovalPolicy;
using kernel::execution::ExecutionContext;
using kernel::execution::LifecyclePoint;
using kernel::execution::TaskRunState;
using kernel::schema::ExecutionMode;
using platform::json::Tree;
using runtime::checkpoint::CheckpointStorage;
using runtime::orchestrator::GateRules;
using runtime::orchestrator::RuntimeOrchestrator;
using runtime::tools::FnToolExecutor;
using runtime::tools::SideEffectLevel;
using runtime::tools::ToolOutput;
using runtime::tools::ToolRegistry;
using runtime::tools::ToolSpec;
using test::TempWorkspace;

namespace {

ToolSpec spec(std::string name, bool approval, SideEffectLevel level) {
    ToolSpec s;
    s.name = std::move(name);
    s.parameters = Tree::object();
    s.requires_approval = approval;
    s.side_effect_level = level;
    return s;
}

// Tools the supervisor prepares for a build-mode task, answering without touching anything.
ToolRegistry fake_registry() {
    ToolRegistry r;
    r.register_tool(spec("fs.read", false, SideEffectLevel::ReadOnly),
                    std::make_shared<FnToolExecutor>([](Tree) { return ToolOutput::ok(Tree{{"content", "x"}}); }));
    r.register_tool(spec("fs.search", false, SideEffectLevel::ReadOnly),
                    std::make_shared<FnToolExecutor>([](Tree) -> ToolOutput { throw platform::Error("bad pattern"); }));
    r.register_tool(spec("shell.exec", true, SideEffectLevel::Execute),
                    std::make_shared<FnToolExecutor>([](Tree) { return ToolOutput::ok(Tree{{"stdout", "/"}}); }));
    // git.diff is left out: it is an unknown tool here.
    return r;
}

ExecutionContext context(std::string prompt, ExecutionMode mode, ApprovalPolicy policy) {
    // The task id "run-1" is what the hook message checked in the build-run test must contain.
    auto c = ExecutionContext::for_task({std::move(prompt), mode, std::nullopt}, policy);
    c.task_id = "run-1";
    return c;
}

std::vector<LifecyclePoint> points(const kernel::execution::ExecutionReport& r) {
    std::vector<LifecyclePoint> out;
    for (const auto& h : r.hook_records) out.push_back(h.point);
    return out;
}

}  // namespace

TEST(GateAndRunTest, PolicyAndFailureForms) {
    const auto registry = fake_registry();
    ToolRegistry quiet;
    quiet.register_tool(spec("q", false, SideEffectLevel::ReadOnly),
                        std::make_shared<FnToolExecutor>([](Tree) { return ToolOutput{std::nullopt, nullptr, false}; }));
    const GateRules orchestrator_rules{true, ""};
    // In the shown cases the two rule sets are told apart only by the error text given to a
    // failure without a message; an unknown tool's error is the same under both.
    const GateRules session_rules{false, "tool failed"};
    const struct {
        const ToolRegistry* registry;
        const char* tool;
        ExecutionMode mode;
        ApprovalPolicy policy;
        const GateRules* rules;
        Tree output;
        bool success;
    } cases[] = {
        {&registry, "shell.exec", ExecutionMode::Build, ApprovalPolicy::Prompt, &orchestrator_rules,
         Tree{{"error", "interactive approval unavailable"}}, false},
        {&registry, "shell.exec", ExecutionMode::Build, ApprovalPolicy::Deny, &orchestrator_rules, Tree{{"error", "denied by policy"}}, false},
        {&registry, "shell.exec", ExecutionMode::Build, ApprovalPolicy::Approve, &orchestrator_rules, Tree{{"stdout", "/"}}, true},
        {&registry, "fs.read", ExecutionMode::Build, ApprovalPolicy::Deny, &orchestrator_rules, Tree{{"content", "x"}}, true},
        {&registry, "fs.search", ExecutionMode::Build, ApprovalPolicy::Approve, &orchestrator_rules, Tree{{"error", "bad pattern"}}, false},
        {&registry, "git.diff", ExecutionMode::Build, ApprovalPolicy::Deny, &orchestrator_rules, Tree{{"error", "unknown tool: git.diff"}},
         false},
        {&registry, "git.diff", ExecutionMode::Build, ApprovalPolicy::Deny, &session_rules, Tree{{"error", "unknown tool: git.diff"}}, false},
        {&quiet, "q", ExecutionMode::Build, ApprovalPolicy::Prompt, &orchestrator_rules, Tree{{"error", ""}}, false},
        {&quiet, "q", ExecutionMode::Build, ApprovalPolicy::Prompt, &session_rules, Tree{{"error", "tool failed"}}, false},
        // Plan mode runs read-only tools only, whatever the policy.
        {&registry, "shell.exec", ExecutionMode::Plan, ApprovalPolicy::Approve, &orchestrator_rules,
         Tree{{"error", "denied by policy"}}, false},
        {&registry, "fs.read", ExecutionMode::Plan, ApprovalPolicy::Deny, &orchestrator_rules, Tree{{"content", "x"}},
         true},
        {&registry, "shell.exec", ExecutionMode::Yolo, ApprovalPolicy::Approve, &orchestrator_rules,
         Tree{{"stdout", "/"}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        const auto [output, success] =
            runtime::orchestrator::gate_and_run(*c.registry, c.tool, Tree::object(), c.mode, c.policy, *c.rules);
        EXPECT_EQ(output, c.output);
        EXPECT_EQ(success, c.success);
    }
}

TEST(RuntimeOrchestratorTest, BuildRunHooksToolsAndCheckpoint) {
    TempWorkspace ws;
    const CheckpointStorage storage(ws.root());
    const RuntimeOrchestrator orchestrator(fake_registry(), storage);
    const auto ctx = context("fix it", ExecutionMode::Build, ApprovalPolicy::Approve);
    const auto report = orchestrator.execute(ctx);

    ASSERT_TRUE(report.plan);
    const std::size_t k = report.tool_records.size(), s = report.plan->steps.size();
    ASSERT_GT(k, 0u);
    // The expected count is TaskStarted, CheckpointSaved and TaskFinished, plus a start and finish
    // pair per tool and per plan step. For example, k=3 and s=2 give 3+6+4=13. All tool pairs come
    // before all step pairs, as the index checks below require.
    EXPECT_EQ(report.hook_records.size(), 3 + 2 * k + 2 * s);
    auto ps = points(report);
    EXPECT_EQ(ps.front(), LifecyclePoint::TaskStarted);
    for (std::size_t i = 0; i < k; ++i) {
        EXPECT_EQ(ps[1 + 2 * i], LifecyclePoint::ToolStarted);
        EXPECT_EQ(ps[2 + 2 * i], LifecyclePoint::ToolFinished);
    }
    for (std::size_t i = 0; i < s; ++i) {
        EXPECT_EQ(ps[1 + 2 * k + 2 * i], LifecyclePoint::StepStarted);
        EXPECT_EQ(ps[2 + 2 * k + 2 * i], LifecyclePoint::StepFinished);
    }
    EXPECT_EQ(ps[ps.size() - 2], LifecyclePoint::CheckpointSaved);
    EXPECT_EQ(ps.back(), LifecyclePoint::TaskFinished);
    // Index 1 is the first ToolStarted hook; its message names the logging hook, the task id, step
    // 1 and the first plan step's description.
    EXPECT_EQ(report.hook_records[1].message,
              "hook=logging point=ToolStarted task=run-1 step=1 desc=" + report.plan->steps[0].description);

    ASSERT_EQ(report.checkpoint_refs.size(), 1u);
    const auto names = storage.list();
    ASSERT_EQ(names.size(), 1u);
    // A checkpoint reference is the full path of the saved file under the storage root.
    EXPECT_EQ((storage.root() / names[0]).string(), report.checkpoint_refs[0]);
    const auto saved = storage.load(names[0]);
    ASSERT_EQ(saved.executed_tools.size(), k);
    EXPECT_EQ(saved.recent_events, report.events);
    bool saw_unknown = false;
    for (std::size_t i = 0; i < k; ++i) {
        EXPECT_EQ(saved.executed_tools[i].name, report.tool_records[i].tool_name);
        EXPECT_EQ(saved.executed_tools[i].success, report.tool_records[i].success);
        // `git.diff` is not registered, so its record must carry the unknown-tool error;
        // `saw_unknown` proves the plan actually asked for it.
        if (report.tool_records[i].tool_name == "git.diff") {
            saw_unknown = true;
            EXPECT_EQ(saved.executed_tools[i].output, (Tree{{"error", "unknown tool: git.diff"}}));
        }
    }
    EXPECT_TRUE(saw_unknown);

    // Failed tools alone leave the run Completed.
    const auto run = orchestrator.execute_task_run(ctx);
    // Some tools failed in this run (`fs.search` throws and `git.diff` is unknown), yet the state
    // is Completed. This second execution also saves its own checkpoint, giving two files.
    EXPECT_EQ(run.state, TaskRunState::Completed);
    EXPECT_EQ(run.task_id, "run-1");
    EXPECT_EQ(storage.list().size(), 2u);
}

TEST(RuntimeOrchestratorTest, PlanModeRunsNoTools) {
    TempWorkspace ws;
    const RuntimeOrchestrator orchestrator(fake_registry(), CheckpointStorage(ws.root()));
    const auto report = orchestrator.execute(context("look around", ExecutionMode::Plan, ApprovalPolicy::Approve));
    EXPECT_TRUE(report.tool_records.empty());
    ASSERT_TRUE(report.plan);
    // No tool runs in plan mode, so the hook count drops to the three fixed points plus one pair
    // per step.
    EXPECT_EQ(report.hook_records.size(), 3 + 2 * report.plan->steps.size());
    ASSERT_TRUE(report.final_output);
    ASSERT_FALSE(report.events.empty());
    // The final output is compared with the last event's debug text only when that event is
    // neither Done nor Message.
    if (!report.events.back().is<Event::Done>() && !report.events.back().is<Event::Message>()) {
        EXPECT_EQ(*report.final_output, kernel::event::debug_text(report.events.back()));
    }
}

TEST(RuntimeOrchestratorTest, UnsavableCheckpointFailsWithoutLateHooks) {
    TempWorkspace ws;
    // A regular file sits where the `.zovane` folder would have to be created, so saving the
    // checkpoint fails and both entry points must throw `platform::Error`.
    TempWorkspace::put(ws.root() / ".zovane", "a file where the folder should be");
    const RuntimeOrchestrator orchestrator(fake_registry(), CheckpointStorage(ws.root()));
    const auto ctx = context("fix it", ExecutionMode::Build, ApprovalPolicy::Deny);
    EXPECT_THROW(orchestrator.execute(ctx), platform::Error);
    EXPECT_THROW(orchestrator.execute_task_run(ctx), platform::Error);
}

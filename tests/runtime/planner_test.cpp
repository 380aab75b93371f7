#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agents/planner.hpp"
#include "agents/role_registry.hpp"
#include "json/tree.hpp"
#include "support/workspace.hpp"
#include "text.hpp"

using namespace zovane::runtime::agents;
using planner::OrchestrationHint;
using zovane::kernel::agent::OrchestrationMode;
using zovane::kernel::agent::TaskType;
using zovane::runtime::model_routing::TaskProfile;
using zovane::test::TempWorkspace;
using Texts = std::vector<std::string>;

namespace {

const role_registry::RoleRegistry registry = role_registry::RoleRegistry::builtin();

Texts role_ids(const zovane::kernel::agent::AgentExecutionPlan& plan) {
    Texts out;
    for (const auto& r : plan.roles) out.push_back(r.role_id);
    return out;
}

float score_of(const std::vector<zovane::kernel::agent::RoleScore>& scores, const std::string& id) {
    for (const auto& s : scores)
        if (s.role_id == id) return s.score;
    return -1.0f;
}

}  // namespace

TEST(RoleRegistryTest, BuiltinRolesAndLookup) {
    const auto& roles = registry.roles();
    ASSERT_EQ(roles.size(), 8u);
    EXPECT_EQ(registry, role_registry::RoleRegistry::builtin());
    ASSERT_NE(registry.find("implementer"), nullptr);
    EXPECT_EQ(registry.find("implementer"), &roles[3]);
    for (const char* miss : {"Implementer", " implementer", ""}) EXPECT_EQ(registry.find(miss), nullptr) << miss;
    for (const auto& r : roles) {
        SCOPED_TRACE(r.id);
        EXPECT_TRUE(r.model_policy.auto_route);
        const bool thinking_true =
            r.id == "requirement-analyst" || r.id == "system-architect" || r.id == "code-reviewer";
        if (r.id == "implementer") EXPECT_EQ(r.model_policy.thinking, false);
        else if (thinking_true) EXPECT_EQ(r.model_policy.thinking, true);
        else EXPECT_EQ(r.model_policy.thinking, std::nullopt);
    }
    EXPECT_TRUE(registry.find("reporter")->handoffs.empty());
    EXPECT_EQ(registry.find("code-reviewer")->handoffs, Texts{"reporter"});
    EXPECT_EQ(registry.find("devops-operator")->handoffs, Texts{"reporter"});
    EXPECT_EQ(registry.find("requirement-analyst")->input_keys, (Texts{"task", "recent_messages"}));
}

TEST(PlannerTest, OrchestrationHint) {
    const struct {
        const char* text;
        OrchestrationHint hint;
    } cases[] = {
        {"fix it", {false, std::nullopt}},
        {"  ulw fix it", {true, std::nullopt}},
        {"UlW[max_agents=3] fix", {true, 3}},
        {"ulw fix max_agents=+2 now", {true, 2}},
        {"ulw max_agents=x", {true, std::nullopt}},
        {"ulw max_agents=", {true, std::nullopt}},
        {"ulw max_agents=-2", {true, std::nullopt}},
        {"ulw MAX_AGENTS=3", {true, std::nullopt}},
        {"ulw max_agents=99999999999999999999999", {true, std::nullopt}},
        {"ul", {false, std::nullopt}},
    };
    for (const auto& c : cases) EXPECT_EQ(planner::parse_orchestration_hint(c.text), c.hint) << c.text;
}

TEST(PlannerTest, StripOrchestrationPrefix) {
    const std::pair<const char*, const char*> cases[] = {
        {"ULW[max_agents=3] fix the parser", "fix the parser"},
        {"ulw:[max_agents=3] fix the parser", "fix the parser"},
        {"ULW fix it", "fix it"},
        {"ULW: [max_agents=3] fix", "[max_agents=3] fix"},
        {"ULW:deep fix", "fix"},
        {"ULW:deep", ""},
        {"ULW", ""},
        {"ulw[no close", ""},
        {"  plain task  ", "plain task"},
        {"ULW ULW fix it", "ULW fix it"},
        // A letter whose upper-case form is "W" and a combining ring goes whole.
        {"ul\u1e98 fix it", "fix it"},
        {"UL\u1e98:deep fix", "fix"},
        {"ul\u1e98[max_agents=2] fix", "fix"},
        {"\u3000ulw fix", "fix"},
    };
    for (const auto& [in, out] : cases) {
        const auto stripped = planner::strip_orchestration_prefix(in);
        EXPECT_EQ(stripped, out) << in;
        EXPECT_TRUE(zovane::platform::text::is_valid_utf8(stripped)) << in;
    }
}

TEST(PlannerTest, AnalysisUsesSinglePrecisionSums) {
    TaskProfile p;
    auto a = planner::analyze_task("fix the login form", p);
    EXPECT_EQ(a.complexity, 0.2f);
    EXPECT_EQ(a.risk, 0.2f);
    EXPECT_EQ(a.task_type, TaskType::Implement);
    EXPECT_TRUE(a.needs_code);
    EXPECT_FALSE(a.needs_validation);

    // 0.2 + 0.15 + 0.2 + 0.1 lands exactly on 0.65 in single precision.
    p.task_kinds = {"bugfix", "test"};
    a = planner::analyze_task("workflow test", p);
    EXPECT_GE(a.complexity, 0.65f);
    EXPECT_EQ(a.task_type, TaskType::Test);
    TempWorkspace ws;
    auto plan = planner::build_execution_plan("ulw workflow test", ws.root(), p, registry.roles());
    EXPECT_EQ(plan.max_agents, 3u);
    EXPECT_EQ(plan.mode, OrchestrationMode::UlwDynamic);

    // 0.2 + 0.2 + 0.15 + 0.2 + 0.1 reaches 0.85: four agents.
    p.surfaces = {"cli", "tui"};
    plan = planner::build_execution_plan("ulw workflow test", ws.root(), p, registry.roles());
    EXPECT_EQ(plan.max_agents, 4u);

    TaskProfile risky;
    risky.risk_level = 2;
    a = planner::analyze_task("refactor and delete", risky);
    EXPECT_EQ(a.risk, std::min(0.8f + 0.1f, 1.0f));
}

TEST(PlannerTest, TaskTypeOrderAndFlags) {
    const std::pair<const char*, TaskType> cases[] = {
        {"write the acceptance test", TaskType::Requirements}, {"design the test", TaskType::Design},
        {"测试 部署", TaskType::Test},                          {"上线", TaskType::Deploy},
        {"weekly report", TaskType::Report},                   {"inspect the logs", TaskType::Explore},
        {"修复崩溃", TaskType::Implement},                     {"hello", TaskType::Mixed},
    };
    for (const auto& [text, type] : cases) EXPECT_EQ(planner::analyze_task(text, {}).task_type, type) << text;
    const auto a = planner::analyze_task("check the address in the latest release", {});
    EXPECT_TRUE(a.needs_code);  // "add" inside "address"
    EXPECT_TRUE(a.needs_validation);
    EXPECT_TRUE(a.needs_delivery);
}

TEST(PlannerTest, FixTheLoginFormPicksImplementerAndReporter) {
    TempWorkspace ws;
    const TaskProfile p;
    const auto scores = planner::score_roles(planner::analyze_task("fix the login form", p), p, registry.roles());
    EXPECT_EQ(score_of(scores, "implementer"), 0.9f);
    EXPECT_EQ(score_of(scores, "repo-explorer"), 0.75f);
    EXPECT_EQ(score_of(scores, "code-reviewer"), 0.7f);
    EXPECT_EQ(score_of(scores, "reporter"), 0.0f);

    const auto plan = planner::build_execution_plan("fix the login form", ws.root(), p, registry.roles());
    EXPECT_EQ(role_ids(plan), (Texts{"implementer", "reporter"}));
    EXPECT_TRUE(plan.use_multi_agent);
    EXPECT_EQ(plan.mode, OrchestrationMode::DefaultFixed);
    EXPECT_EQ(plan.max_agents, 2u);
    ASSERT_EQ(plan.tasks.size(), 2u);
    EXPECT_EQ(plan.tasks[0].id, "agent-task-1");
    EXPECT_EQ(plan.tasks[0].title, "implementer task");
    EXPECT_EQ(plan.tasks[1].title, "reporter task");
    EXPECT_EQ(plan.tasks[1].prompt, "fix the login form");
    EXPECT_EQ(plan.parallel_groups, (std::vector<Texts>{{"agent-task-1", "agent-task-2"}}));
    EXPECT_EQ(plan.summary, "task_type=Implement, complexity=0.20, risk=0.20, selected_roles=implementer,reporter");
    EXPECT_TRUE(plan.roles[0].can_write);
    EXPECT_FALSE(plan.roles[1].can_write);
    EXPECT_EQ(plan.roles[0].role_name, "Implementer");
    EXPECT_EQ(plan.roles[0].preferred_model, std::nullopt);  // no configured model: no route
    EXPECT_EQ(plan.roles[0].route_reason, "");
}

TEST(PlannerTest, OtherSelections) {
    TempWorkspace ws;
    const TaskProfile p;
    auto plan = planner::build_execution_plan("hello there", ws.root(), p, registry.roles());
    EXPECT_EQ(role_ids(plan), (Texts{"requirement-analyst", "reporter"}));

    plan = planner::build_execution_plan("inspect the logs", ws.root(), p, registry.roles());
    EXPECT_EQ(role_ids(plan), Texts{"repo-explorer"});
    EXPECT_FALSE(plan.use_multi_agent);

    // Dynamic mode with room left: the reporter is appended; two groups.
    plan = planner::build_execution_plan("ulw max_agents=4 fix the login form", ws.root(), p, registry.roles());
    EXPECT_EQ(role_ids(plan), (Texts{"implementer", "repo-explorer", "code-reviewer", "reporter"}));
    EXPECT_EQ(plan.parallel_groups,
              (std::vector<Texts>{{"agent-task-1", "agent-task-2"}, {"agent-task-3", "agent-task-4"}}));

    plan = planner::build_execution_plan("ulw max_agents=0 fix the login form", ws.root(), p, registry.roles());
    EXPECT_EQ(plan.max_agents, 1u);
    EXPECT_EQ(role_ids(plan), Texts{"implementer"});
    plan = planner::build_execution_plan("ulw max_agents=9 fix", ws.root(), p, registry.roles());
    EXPECT_EQ(plan.max_agents, 4u);

    // Stripped text of "ULW ULW fix it" still carries the prefix.
    plan = planner::build_execution_plan(planner::strip_orchestration_prefix("ULW ULW fix it"), ws.root(), p,
                                         registry.roles());
    EXPECT_EQ(plan.mode, OrchestrationMode::UlwDynamic);
    plan = planner::build_execution_plan(planner::strip_orchestration_prefix("ULW fix it"), ws.root(), p,
                                         registry.roles());
    EXPECT_EQ(plan.mode, OrchestrationMode::DefaultFixed);
}

TEST(PlannerTest, PlanJsonKeysInKernelOrder) {
    TempWorkspace ws;
    const auto plan = planner::build_execution_plan("inspect the logs", ws.root(), {}, registry.roles());
    EXPECT_EQ(zovane::platform::json::to_text(plan),
              R"({"use_multi_agent":false,"mode":"DefaultFixed","summary":"task_type=Explore, complexity=0.20, )"
              R"(risk=0.20, selected_roles=repo-explorer","roles":[{"role_id":"repo-explorer","role_name":"Repo )"
              R"(Explorer","task_id":"agent-task-1","can_write":false,"preferred_model":null,"needs_thinking":false,)"
              R"("route_reason":""}],"tasks":[{"id":"agent-task-1","title":"repo-explorer task","prompt":"inspect )"
              R"(the logs","role_id":"repo-explorer"}],"parallel_groups":[["agent-task-1"]],"max_agents":2})");
}

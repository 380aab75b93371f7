/*
 * Checks the JSON forms of AgentExecutionPlan and its records, the debug names of the
 * orchestration enums, and the defaults of AgentRole and RoleModelPolicy. The text writer keeps
 * declared field order, while a value tree from to_tree lists keys sorted, and the golden strings
 * fix both forms.
 */
#include <gtest/gtest.h>

#include "agent/orchestration.hpp"
#include "record_forms.hpp"

namespace json = zovane::platform::json;
using namespace zovane::kernel::agent;
using namespace zovane::test;

// A default plan writes its mode as the enumerator name DefaultFixed, with empty lists and a zero
// agent count.
TEST(OrchestrationTest, EmptyPlan) {
    EXPECT_EQ(json::to_text(AgentExecutionPlan{}),
              R"({"use_multi_agent":false,"mode":"DefaultFixed","summary":"","roles":[],"tasks":[],)"
              R"("parallel_groups":[],"max_agents":0})");
}

TEST(OrchestrationTest, GoldenPlanTextAndTree) {
    AgentExecutionPlan plan;
    plan.use_multi_agent = true;
    plan.mode = OrchestrationMode::UlwDynamic;
    plan.summary = "task_type=Implement, complexity=0.50, risk=0.20, selected_roles=implementer,reporter";
    // PlannedRole fields go by position: role id, role name, task id, can_write, preferred model,
    // needs_thinking and route reason, in the order the golden text shows.
    plan.roles = {PlannedRole{"implementer", "Implementer", "agent-task-1", true, "deepseek/deepseek-chat", true, "r"},
                  PlannedRole{"reporter", "reporter", "agent-task-2", false, std::nullopt, false, ""}};
    plan.tasks = {SubAgentTask{"agent-task-1", "implementer task", "do it", "implementer"},
                  SubAgentTask{"agent-task-2", "reporter task", "do it", "reporter"}};
    // Each inner list is one group of task ids; here each group holds a single task.
    plan.parallel_groups = {{"agent-task-1"}, {"agent-task-2"}};
    plan.max_agents = 4;
    EXPECT_EQ(json::to_text(plan, json::Layout::Pretty), R"({
  "use_multi_agent": true,
  "mode": "UlwDynamic",
  "summary": "task_type=Implement, complexity=0.50, risk=0.20, selected_roles=implementer,reporter",
  "roles": [
    {
      "role_id": "implementer",
      "role_name": "Implementer",
      "task_id": "agent-task-1",
      "can_write": true,
      "preferred_model": "deepseek/deepseek-chat",
      "needs_thinking": true,
      "route_reason": "r"
    },
    {
      "role_id": "reporter",
      "role_name": "reporter",
      "task_id": "agent-task-2",
      "can_write": false,
      "preferred_model": null,
      "needs_thinking": false,
      "route_reason": ""
    }
  ],
  "tasks": [
    {
      "id": "agent-task-1",
      "title": "implementer task",
      "prompt": "do it",
      "role_id": "implementer"
    },
    {
      "id": "agent-task-2",
      "title": "reporter task",
      "prompt": "do it",
      "role_id": "reporter"
    }
  ],
  "parallel_groups": [
    [
      "agent-task-1"
    ],
    [
      "agent-task-2"
    ]
  ],
  "max_agents": 4
})");
    // Through a tree the same role comes out with sorted keys, and its absent preferred_model is
    // still written as null.
    EXPECT_EQ(tree_text(plan.roles[1]),
              R"({"can_write":false,"needs_thinking":false,"preferred_model":null,"role_id":"reporter",)"
              R"("role_name":"reporter","route_reason":"","task_id":"agent-task-2"})");
    EXPECT_EQ(tree_text(plan.tasks[0]),
              R"({"id":"agent-task-1","prompt":"do it","role_id":"implementer","title":"implementer task"})");
    std::vector<std::string> keys;
    const auto tree = json::to_tree(plan);
    // Iterating the tree's items yields keys in sorted order, which the expected list records.
    for (const auto& [key, value] : tree.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"max_agents", "mode", "parallel_groups", "roles", "summary", "tasks",
                                              "use_multi_agent"}));
}

TEST(OrchestrationTest, TextualForms) {
    EXPECT_EQ(debug_text(OrchestrationMode::DefaultFixed), "DefaultFixed");
    EXPECT_EQ(debug_text(OrchestrationMode::UlwDynamic), "UlwDynamic");
    const char* types[] = {"Requirements", "Design", "Explore", "Implement", "Test", "Deploy", "Report", "Mixed"};
    // The loop casts each index to TaskType, so it holds only while the enumerators are numbered 0
    // to 7 in this list's order.
    for (std::size_t i = 0; i < std::size(types); ++i) EXPECT_EQ(debug_text(static_cast<TaskType>(i)), types[i]);
    EXPECT_EQ(fmt::format("task_type={}", debug_text(TaskType::Implement)), "task_type=Implement");
}

TEST(OrchestrationTest, RoleDefaults) {
    AgentRole role;
    EXPECT_EQ(role.stage, 5);
    EXPECT_EQ(role.model_policy, RoleModelPolicy{});
    EXPECT_FALSE(role.model_policy.auto_route);
    EXPECT_FALSE(role.model_policy.thinking);
    // Unset fields print as auto, while auto_route has no auto form and prints false.
    EXPECT_EQ(role.model_policy.describe(),
              "provider=auto, model=auto, thinking=auto, reasoning_effort=auto, auto_route=false");
    // The fifth element sets thinking to an engaged false, which prints false instead of auto. The
    // last element sets auto_route.
    RoleModelPolicy set{"m", {}, "p", "high", false, true};
    EXPECT_EQ(set.describe(), "provider=p, model=m, thinking=false, reasoning_effort=high, auto_route=true");
}

#pragma once
// Splits an orchestrated run among agent roles by keyword rules and arithmetic alone: the
// orchestration prefix, the task analysis, role scores, the picked roles, their sub-tasks,
// routes and parallel groups.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/orchestration.hpp"
#include "model_routing/model_routing.hpp"

namespace zovane::runtime::agents::planner {

using kernel::agent::AgentExecutionPlan;
using kernel::agent::AgentRole;
using kernel::agent::RoleScore;
using kernel::agent::TaskType;
using model_routing::TaskProfile;

struct OrchestrationHint {
    bool dynamic = false;                   // the text begins with "ULW" in any case
    std::optional<std::uint64_t> max_agents;  // a readable "max_agents=N"

    bool operator==(const OrchestrationHint&) const = default;
};

struct TaskAnalysis {
    float complexity = 0.0f;
    float risk = 0.0f;
    TaskType task_type = TaskType::Mixed;
    bool needs_code = false;
    bool needs_validation = false;
    bool needs_delivery = false;

    bool operator==(const TaskAnalysis&) const = default;
};

OrchestrationHint parse_orchestration_hint(std::string_view prompt);
// The task without the prefix, its colon word and its bracketed options, trimmed.
std::string strip_orchestration_prefix(std::string_view prompt);
TaskAnalysis analyze_task(std::string_view prompt, const TaskProfile& profile);
// Every role scored, in the order given (registry order).
std::vector<RoleScore> score_roles(const TaskAnalysis& analysis, const TaskProfile& profile,
                                   const std::vector<AgentRole>& roles);
// Reads the prefix from `prompt` itself; asks the model router for each picked role's route.
AgentExecutionPlan build_execution_plan(std::string_view prompt, const std::filesystem::path& workspace,
                                        const TaskProfile& profile, const std::vector<AgentRole>& roles);

}  // namespace zovane::runtime::agents::planner

#pragma once
// One sub-agent acting in one role: routes the role, runs the kernel planner and supervisor on
// the sub-task and condenses the outcome into a summary line in the role's vocabulary. No model
// is called and no tool runs.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/orchestration.hpp"
#include "agent/supervisor.hpp"
#include "events.hpp"
#include "model_routing/model_routing.hpp"

namespace zovane::runtime::agents::worker {

using kernel::agent::AgentRole;
using kernel::agent::SubAgentTask;
using model_routing::TaskProfile;

// The router's route plan for a role with its one-line summary.
using ResolvedRoleRoute = std::pair<model_routing::ModelRoutePlan, std::string>;

struct WorkerRunResult {
    SubAgentTask task;
    AgentRole role;
    std::string worker_id;
    std::string summary;
    bool success = true;
    std::vector<kernel::event::Event> events;
    std::string model_summary;
    std::optional<ResolvedRoleRoute> route;

    bool operator==(const WorkerRunResult&) const = default;
};

// Never fails. Safe to call from several threads at once.
WorkerRunResult run_sub_agent(SubAgentTask task, AgentRole role, const std::filesystem::path& workspace,
                              const TaskProfile& profile);

std::string resolve_role_model_summary(const AgentRole& role);
std::string build_role_summary(const AgentRole& role, const kernel::agent::ExecutionResult& result);
bool contains_failure_signal(std::string_view text);

}  // namespace zovane::runtime::agents::worker

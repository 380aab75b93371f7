#pragma once
// The plain records of the multi-agent mode: roles and their model policies, role scores, and the
// execution plan with its planned roles and sub-agent tasks. The plan is written as JSON and never
// read back, so its records have writers only.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/fwd.hpp"

namespace zovane::kernel::agent {

enum class OrchestrationMode { DefaultFixed, UlwDynamic };

enum class TaskType { Requirements, Design, Explore, Implement, Test, Deploy, Report, Mixed };

// The variant names: "UlwDynamic", "Implement".
std::string_view debug_text(OrchestrationMode mode);
std::string_view debug_text(TaskType type);

struct RoleModelPolicy {
    std::optional<std::string> model;
    std::vector<std::string> fallback_models;
    std::optional<std::string> provider;
    std::optional<std::string> reasoning_effort;
    std::optional<bool> thinking;  // absent: no preference
    bool auto_route = false;

    // "provider={}, model={}, thinking={}, reasoning_effort={}, auto_route={}", "auto" for absent values.
    std::string describe() const;

    bool operator==(const RoleModelPolicy&) const = default;
};

struct AgentRole {
    std::string id;
    std::string name;
    std::string description;
    std::vector<std::string> responsibilities;
    std::vector<std::string> extra_items;
    std::vector<std::string> input_keys;
    std::vector<std::string> output_keys;
    std::vector<std::string> handoffs;  // ids of the roles that take over from this one
    RoleModelPolicy model_policy;
    std::uint8_t stage = 5;

    bool operator==(const AgentRole&) const = default;
};

struct RoleScore {
    std::string role_id;
    std::vector<std::string> reasons;
    float score = 0.0f;  // at most 1.0

    bool operator==(const RoleScore&) const = default;
};

struct SubAgentTask {
    std::string id;  // "agent-task-1", ...
    std::string title;
    std::string prompt;
    std::string role_id;

    bool operator==(const SubAgentTask&) const = default;
};

struct PlannedRole {
    std::string role_id;
    std::string role_name;
    std::string task_id;
    bool can_write = false;
    std::optional<std::string> preferred_model;
    bool needs_thinking = false;
    std::string route_reason;

    bool operator==(const PlannedRole&) const = default;
};

struct AgentExecutionPlan {
    bool use_multi_agent = false;
    OrchestrationMode mode = OrchestrationMode::DefaultFixed;
    std::string summary;
    std::vector<PlannedRole> roles;
    std::vector<SubAgentTask> tasks;
    std::vector<std::vector<std::string>> parallel_groups;  // batches of task ids, run one after another
    std::uint64_t max_agents = 0;

    bool operator==(const AgentExecutionPlan&) const = default;
};

// What a sub-agent hands back: the task it ran and its output.
struct SubAgentResult {
    std::string task_id;
    std::string output;

    bool operator==(const SubAgentResult&) const = default;
};

}  // namespace zovane::kernel::agent

template <>
struct zovane::platform::json::EnumNames<zovane::kernel::agent::OrchestrationMode> {
    using E = zovane::kernel::agent::OrchestrationMode;
    static constexpr std::array<std::string_view, 2> names{"DefaultFixed", "UlwDynamic"};
    static constexpr std::array<E, 2> values{E::DefaultFixed, E::UlwDynamic};
};

// Written only: no reader is declared.
ZOVANE_JSON_DECLARE_WRITER(zovane::kernel::agent::SubAgentTask);
ZOVANE_JSON_DECLARE_WRITER(zovane::kernel::agent::PlannedRole);
ZOVANE_JSON_DECLARE_WRITER(zovane::kernel::agent::AgentExecutionPlan);

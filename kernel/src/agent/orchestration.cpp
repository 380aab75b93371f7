/*
 * Gives debug names for the orchestration enums, describes a role's model policy as one line, and
 * writes the plan records to JSON through field tables. The three writers each delegate to
 * write_record, which follows the field list given for that record; there is no reader.
 */
#include "agent/orchestration.hpp"

#include <fmt/format.h>

#include "json/codec.hpp"

namespace zovane::kernel::agent {

std::string_view debug_text(OrchestrationMode mode) { return platform::json::enum_name(mode); }

// Indexed by the enum's value, so this array must list names in TaskType's declared order; Mixed,
// the eighth, is index 7.
std::string_view debug_text(TaskType type) {
    static constexpr std::array<std::string_view, 8> names{"Requirements", "Design", "Explore", "Implement",
                                                           "Test",         "Deploy", "Report",  "Mixed"};
    return names[static_cast<std::size_t>(type)];
}

std::string RoleModelPolicy::describe() const {
    // Absent values print as "auto". For example, no provider, model "x", thinking false and
    // auto_route true give "provider=auto, model=x, thinking=false, reasoning_effort=auto,
    // auto_route=true".
    auto or_auto = [](const std::optional<std::string>& s) -> std::string { return s ? *s : "auto"; };
    return fmt::format("provider={}, model={}, thinking={}, reasoning_effort={}, auto_route={}", or_auto(provider),
                       or_auto(model), thinking ? (*thinking ? "true" : "false") : "auto", or_auto(reasoning_effort),
                       auto_route);
}

}  // namespace zovane::kernel::agent

namespace zovane::platform::json {

using namespace kernel::agent;

ZOVANE_JSON_RECORD(SubAgentTask, "SubAgentTask", Kernel,
                   field("id", &T::id),
                   field("title", &T::title),
                   field("prompt", &T::prompt),
                   field("role_id", &T::role_id));

// Optional preferred_model is included in the field list like the other members.
ZOVANE_JSON_RECORD(PlannedRole, "PlannedRole", Kernel,
                   field("role_id", &T::role_id),
                   field("role_name", &T::role_name),
                   field("task_id", &T::task_id),
                   field("can_write", &T::can_write),
                   field("preferred_model", &T::preferred_model),
                   field("needs_thinking", &T::needs_thinking),
                   field("route_reason", &T::route_reason));

// The mode is written by name through its EnumNames table; parallel_groups is written as nested
// arrays of task ids.
ZOVANE_JSON_RECORD(AgentExecutionPlan, "AgentExecutionPlan", Kernel,
                   field("use_multi_agent", &T::use_multi_agent),
                   field("mode", &T::mode),
                   field("summary", &T::summary),
                   field("roles", &T::roles),
                   field("tasks", &T::tasks),
                   field("parallel_groups", &T::parallel_groups),
                   field("max_agents", &T::max_agents));

// Each writer delegates to write_record, which writes the fields listed above in the order given.
void Codec<SubAgentTask, void>::write(Writer& w, const SubAgentTask& value) { write_record(w, value); }
void Codec<PlannedRole, void>::write(Writer& w, const PlannedRole& value) { write_record(w, value); }
void Codec<AgentExecutionPlan, void>::write(Writer& w, const AgentExecutionPlan& value) { write_record(w, value); }

}  // namespace zovane::platform::json

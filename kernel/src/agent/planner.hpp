#pragma once
// Turns a task into a fixed plan by rules alone: no model is asked, nothing is read.
#include <string>
#include <string_view>
#include <vector>

#include "events.hpp"
#include "schema/plan.hpp"
#include "schema/task.hpp"

namespace zovane::kernel::agent {

struct AgentOutput {
    std::string prompt;
    schema::Plan plan;
    std::vector<event::Event> events;
    schema::ExecutionMode mode = schema::ExecutionMode::Build;
};

struct PlannerAgent {
    AgentOutput run(const schema::Task& task) const;
};

// The MCP tool names a prompt mentions ("mcp.<server>.<tool>"), in order, repeats kept.
std::vector<std::string> mcp_tool_names(std::string_view prompt);

}  // namespace zovane::kernel::agent

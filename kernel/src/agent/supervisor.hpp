#pragma once
// Runs planner, coder and reviewer over one task: the plan, its events in order and the tool
// calls prepared for each step. Deterministic; reads, writes and runs nothing.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "agent/coder.hpp"
#include "events.hpp"
#include "schema/plan.hpp"
#include "schema/task.hpp"

namespace zovane::kernel::agent {

struct ExecutionResult {
    std::string prompt;
    schema::Plan plan;
    std::vector<event::Event> events;
    schema::ExecutionMode mode = schema::ExecutionMode::Build;
    // Per step that has any, in step order: the step id and its prepared calls.
    std::vector<std::pair<std::uint64_t, std::vector<ToolCallIntent>>> tool_calls;
};

struct Supervisor {
    ExecutionResult execute(const schema::Task& task) const;
};

}  // namespace zovane::kernel::agent

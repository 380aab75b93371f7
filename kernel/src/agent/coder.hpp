#pragma once
// Prepares the tool calls of one plan step, with fixed default arguments; runs nothing.
#include <cstdint>
#include <string>
#include <vector>

#include "events.hpp"
#include "schema/plan.hpp"

namespace zovane::kernel::agent {

struct ToolCallIntent {
    std::string name;
    platform::json::Tree input;  // always an object: the call's arguments
    bool executes = false;   // "shell.exec" and MCP tools

    bool operator==(const ToolCallIntent&) const = default;
};

struct CoderOutput {
    std::string summary;
    std::vector<event::Event> events;
    std::vector<ToolCallIntent> tool_calls;
    std::uint64_t step_id = 0;
};

struct CoderAgent {
    // Marks the step running and prepares one intent per tool it names.
    CoderOutput execute_step(schema::Step& step) const;
};

// The prepared call of `tool` for a step described by `description`.
ToolCallIntent default_intent(const std::string& tool, const std::string& description);

}  // namespace zovane::kernel::agent

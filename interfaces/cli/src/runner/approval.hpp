#pragma once
// The approval gate of a task run's tool calls, as pure decisions: whether a call needs the
// user's approval, the question asked before a gated tool runs, and the question asked when a
// tool fails on a permission or sandbox refusal.
#include <optional>
#include <string_view>

#include "json/tree.hpp"
#include "schema/task.hpp"

namespace zovane::cli::runner {

using kernel::schema::ExecutionMode;

// What the gate knows of a registered tool.
struct GatedTool {
    bool read_only = true;
    bool requires_approval = false;
};

// Build mode only: a registered tool that is not read-only or asks for approval, and every name
// beginning with "mcp.", registered or not.
bool gate_applies(ExecutionMode mode, std::string_view name, const std::optional<GatedTool>& tool);

// Plan mode offers read-only tools and the two searches; a tool it does not offer is refused
// there, so that a model naming one anyway changes nothing. Unregistered names other than
// "mcp." ones are left to the unknown-tool answer.
bool offered_in_plan_mode(std::string_view name, const std::optional<GatedTool>& tool);
bool refused_in_plan_mode(ExecutionMode mode, std::string_view name, const std::optional<GatedTool>& tool);

// {"error": "denied by policy"}
platform::json::Tree denied_by_policy();

// The question asked before a gated tool runs. `level` is "read_only", "modify" or "execute".
platform::json::Tree build_approval_question(std::string_view tool_name, const platform::json::Tree& arguments,
                                             std::string_view level);

// In build mode, an error text holding one of the permission phrases (any letter case) becomes
// the question whether to ask the user for access; otherwise nothing.
std::optional<platform::json::Tree> build_permission_approval_question(ExecutionMode mode, std::string_view tool_name,
                                                                       const platform::json::Tree& arguments,
                                                                       std::string_view level,
                                                                       std::string_view error_text);

}  // namespace zovane::cli::runner

/*
 * Turns a SideEffectLevel into its variant name through the JSON enum table, and a ToolSpec into
 * the model's function-tool definition.
 */
#include "tools/contract.hpp"

#include "model/provider/chat_request.hpp"

namespace zovane::runtime::tools {

std::string_view to_text(SideEffectLevel level) { return platform::json::enum_name(level); }

kernel::model::provider::ToolDefinition ToolSpec::to_tool_definition() const {
    return kernel::model::provider::ToolDefinition::function_tool(name, description, parameters);
}

}  // namespace zovane::runtime::tools

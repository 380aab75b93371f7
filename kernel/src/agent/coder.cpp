/*
 * Turns each tool named by a plan step into a call intent with fixed arguments. execute_step marks
 * the step running, adds a thinking event and builds one intent per tool, in the step's order; no
 * tool is run here.
 */
#include "agent/coder.hpp"

#include <fmt/format.h>

namespace zovane::kernel::agent {

ToolCallIntent default_intent(const std::string& tool, const std::string& description) {
    using platform::json::Tree;
    // A tool not matched below, such as "git.diff", keeps empty arguments and executes false.
    ToolCallIntent intent{tool, Tree::object(), false};
    if (tool == "fs.read") {
        intent.input["path"] = "README.md";
    } else if (tool == "fs.search") {
        intent.input["pattern"] = "fn";
    } else if (tool == "web.search") {
        // Web searches and MCP tools take the step's description as their query.
        intent.input["query"] = description;
    } else if (tool == "shell.exec") {
        intent.input["command"] = "pwd";
        // Only "shell.exec" and tools whose names start with "mcp." set executes.
        intent.executes = true;
    } else if (tool.starts_with("mcp.")) {
        intent.input["query"] = description;
        intent.executes = true;
    }
    return intent;
}

CoderOutput CoderAgent::execute_step(schema::Step& step) const {
    step.status = schema::StepStatus::Running;
    CoderOutput out;
    out.step_id = step.id;
    out.events.push_back(event::Event::Thinking{fmt::format("准备执行步骤 {}: {}", step.id, step.description)});
    for (const std::string& tool : step.tools) out.tool_calls.push_back(default_intent(tool, step.description));
    // The summary counts the intents, which equals the number of tools named by the step.
    out.summary = fmt::format("步骤 {} 已准备 {} 个工具调用", step.id, out.tool_calls.size());
    return out;
}

}  // namespace zovane::kernel::agent

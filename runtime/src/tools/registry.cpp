/*
 * Maps tool names to a spec and an executor; execute looks the name up, lets the sandbox
 * pre-flight guard inspect the raw arguments and only then hands them to the executor.
 */
#include "tools/registry.hpp"

#include "error.hpp"
#include "tools/sandbox_guard.hpp"

namespace zovane::runtime::tools {

void ToolRegistry::register_tool(ToolSpec spec, std::shared_ptr<ToolExecutor> executor) {
    std::string name = spec.name;
    // The name is copied before spec is moved into the entry, since the key could not be read from
    // a moved-from spec.
    tools_.insert_or_assign(std::move(name), RegisteredTool{std::move(spec), std::move(executor)});
}

const RegisteredTool* ToolRegistry::get(std::string_view name) const {
    auto it = tools_.find(name);
    return it == tools_.end() ? nullptr : &it->second;
}

std::vector<std::string_view> ToolRegistry::names() const {
    std::vector<std::string_view> out;
    out.reserve(tools_.size());
    for (const auto& [name, tool] : tools_) out.push_back(name);
    return out;
}

ToolOutput ToolRegistry::execute(std::string_view name, platform::json::Tree arguments) const {
    const RegisteredTool* tool = get(name);
    if (!tool) throw platform::Error::format("unknown tool: {}", name);
    sandbox_guard::preflight(tool->spec, arguments);
    return tool->executor->execute(std::move(arguments));
}

}  // namespace zovane::runtime::tools

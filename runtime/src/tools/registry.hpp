#pragma once
// The tools of a run by name: the built-in tools and those of MCP servers. Every call through
// execute passes the pre-flight guard first.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tools/executor.hpp"
#include "tools/contract.hpp"

namespace zovane::runtime::tools {

struct RegisteredTool {
    ToolSpec spec;
    std::shared_ptr<ToolExecutor> executor;
};

class ToolRegistry {
public:
    // The built-in tools (tools/builtin.cpp).
    static ToolRegistry builtin();

    // Stores the tool under its spec's name, replacing an entry of that name. Only while the
    // registry is being built: it needs exclusive access.
    void register_tool(ToolSpec spec, std::shared_ptr<ToolExecutor> executor);

    // Exact, case-sensitive lookup; null when the name is not registered.
    const RegisteredTool* get(std::string_view name) const;
    // One per entry, in no defined order; callers that show or offer names sort them.
    std::vector<std::string_view> names() const;
    std::size_t size() const { return tools_.size(); }

    // Error "unknown tool: {}" for an unregistered name; the guard's error when it refuses;
    // otherwise what the tool's executor returns or throws, unchanged.
    ToolOutput execute(std::string_view name, platform::json::Tree arguments) const;

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, RegisteredTool, Hash, std::equal_to<>> tools_;
};

}  // namespace zovane::runtime::tools

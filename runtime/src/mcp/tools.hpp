#pragma once
// MCP tools in the tool registry: every tool of every enabled server, named
// "mcp.{server}.{tool}", approval required, each call forwarded to its server.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mcp/client.hpp"
#include "mcp/store.hpp"
#include "mcp/tool_cache.hpp"
#include "tools/executor.hpp"
#include "tools/registry.hpp"

namespace zovane::runtime::mcp {

// The registry entry of a listed tool: "Remote MCP tool" when it has no description, tags
// "mcp" and the server, the input schema unchanged, 30 s, approval required, Execute.
tools::ToolSpec tool_info_to_spec(const std::string& server_name, McpToolInfo info);

// Forwards calls of one remote tool. Holds copies only; safe from several threads.
class McpToolExecutor final : public tools::ToolExecutor {
public:
    McpToolExecutor(McpServerConfig server, std::string server_name, std::string tool_name);
    // {"content", "is_error", "server", "source": "mcp", "tool"}; a server-flagged error is still a
    // successful run. A request that did not get through throws.
    tools::ToolOutput execute(platform::json::Tree arguments) override;

private:
    McpServerConfig server_;
    std::string server_name_;
    std::string tool_name_;
};

// Lists every enabled server of the merged mcp.json, one after another, each within
// listing_timeouts, and registers its tools. A server that fails adds nothing and says nothing;
// only an unreadable mcp.json is an error (nothing registered then). Returns the registered
// names, sorted, without repeats.
std::vector<std::string> register_enabled_tools_sync(const McpConfigStore& store, tools::ToolRegistry& registry);

// What a registration from the cache leaves to do beside the run, for the next one.
struct McpCacheUpdate {
    // Servers registered from the cache: listed again.
    std::vector<McpServerConfig> refresh;
    // Lists fetched during the registration, by URL: stored.
    std::map<std::string, std::vector<McpToolInfo>> fresh;
};

// As register_enabled_tools_sync over `servers`, but a server whose URL the cache holds is
// registered from its cached list at once, without a request; only the others are listed (each
// within listing_timeouts). Writes nothing: the cache work is returned.
McpCacheUpdate register_tools_cached(const McpServers& servers, tools::ToolRegistry& registry,
                                     const McpToolCache& cache);
// Lists the servers to refresh (within listing_timeouts) and stores every list that came, the
// fresh ones included. A server that fails keeps its last list.
void update_tool_cache(const McpCacheUpdate& update, const McpToolCache& cache);

// The specs of every enabled server's tools, by name (stable), repeats kept; nothing registered.
std::vector<tools::ToolSpec> list_enabled_tool_specs(const McpConfigStore& store);

}  // namespace zovane::runtime::mcp

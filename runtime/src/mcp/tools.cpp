/*
 * Turns the tools of enabled MCP servers into registry entries named "mcp.<server>.<tool>". Each
 * entry is run by an executor holding its own copy of the server config, which calls call_tool on
 * every execution. register_enabled_tools_sync lists every enabled server over the network.
 * register_tools_cached registers cached lists without waiting and returns an McpCacheUpdate,
 * which update_tool_cache later uses to relist and store. A server whose listing throws is skipped
 * without a trace.
 */
#include "mcp/tools.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace zovane::runtime::mcp {

namespace {

using platform::json::Tree;

// This is only the timeout the spec declares. execute calls call_tool with the default
// McpTimeouts, not this value.
constexpr std::uint64_t tool_timeout_ms = 30000;

// Tools of the enabled servers in name order; a server that fails is skipped.
template <class F>
void for_each_enabled_tool(const McpConfigStore& store, F&& on_tool) {
    for (const auto& [name, server] : store.load()) {
        if (!server.enabled) continue;
        std::vector<McpToolInfo> listed;
        try {
            // listing_timeouts (3 s connect, 5 s total) bound how long each silent server can hold
            // up the loop.
            listed = list_tools(server, listing_timeouts);
        } catch (const std::exception&) {
            continue;
        }
        for (McpToolInfo& info : listed) on_tool(name, server, std::move(info));
    }
}

}  // namespace

// For example, server "docs" and tool "search" give "mcp.docs.search". A missing description
// becomes "Remote MCP tool". Every remote tool needs approval and is marked Execute.
tools::ToolSpec tool_info_to_spec(const std::string& server_name, McpToolInfo info) {
    return {
        .name = fmt::format("mcp.{}.{}", server_name, info.name),
        .description = info.description ? std::move(*info.description) : std::string("Remote MCP tool"),
        .parameters = std::move(info.input_schema),
        .output = Tree{{"type", "object"}},
        .tags = {"mcp", server_name},
        .timeout_ms = tool_timeout_ms,
        .requires_approval = true,
        .side_effect_level = tools::SideEffectLevel::Execute,
    };
}

McpToolExecutor::McpToolExecutor(McpServerConfig server, std::string server_name, std::string tool_name)
    : server_(std::move(server)), server_name_(std::move(server_name)), tool_name_(std::move(tool_name)) {}

tools::ToolOutput McpToolExecutor::execute(Tree arguments) {
    // A JSON-RPC or HTTP error status comes back with is_error set and is still wrapped as an ok
    // output. Only a request that did not get through throws out of execute.
    McpToolCallResult result = call_tool(server_, tool_name_, std::move(arguments));
    Tree data = {
        {"content", std::move(result.content)},
        {"is_error", result.is_error},
        {"server", server_name_},
        {"source", "mcp"},
        {"tool", tool_name_},
    };
    return tools::ToolOutput::ok(std::move(data));
}

std::vector<std::string> register_enabled_tools_sync(const McpConfigStore& store, tools::ToolRegistry& registry) {
    std::vector<std::string> names;
    for_each_enabled_tool(store, [&](const std::string& server_name, const McpServerConfig& server, McpToolInfo info) {
        // The bare tool name is copied before info is moved into the spec, because the executor
        // calls the server with that name, not the prefixed one.
        std::string tool_name = info.name;
        tools::ToolSpec spec = tool_info_to_spec(server_name, std::move(info));
        names.push_back(spec.name);
        registry.register_tool(std::move(spec), std::make_shared<McpToolExecutor>(server, server_name, tool_name));
    });
    // Sorting, then unique, leaves one copy of a name that was listed twice.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

namespace {

void register_listed(const std::string& server_name, const McpServerConfig& server, std::vector<McpToolInfo> listed,
                     tools::ToolRegistry& registry) {
    for (McpToolInfo& info : listed) {
        std::string tool_name = info.name;
        tools::ToolSpec spec = tool_info_to_spec(server_name, std::move(info));
        registry.register_tool(std::move(spec), std::make_shared<McpToolExecutor>(server, server_name, tool_name));
    }
}

}  // namespace

McpCacheUpdate register_tools_cached(const McpServers& servers, tools::ToolRegistry& registry,
                                     const McpToolCache& cache) {
    McpCacheUpdate update;
    for (const auto& [name, server] : servers) {
        if (!server.enabled) continue;
        // A cached list registers without any network call. The server is queued in refresh so
        // that update_tool_cache relists it later.
        if (auto cached = cache.get(server.url)) {
            register_listed(name, server, std::move(*cached), registry);
            update.refresh.push_back(server);
            continue;
        }
        std::vector<McpToolInfo> listed;
        try {
            listed = list_tools(server, listing_timeouts);
        } catch (const std::exception&) {
            continue;
        }
        // This fresh list is kept so that update_tool_cache stores it without listing the server
        // again.
        update.fresh[server.url] = listed;
        register_listed(name, server, std::move(listed), registry);
    }
    return update;
}

void update_tool_cache(const McpCacheUpdate& update, const McpToolCache& cache) {
    std::map<std::string, std::vector<McpToolInfo>> lists = update.fresh;
    for (const McpServerConfig& server : update.refresh) {
        // A URL already in lists is skipped, so each URL is listed at most once, even when several
        // refresh servers share it.
        if (lists.count(server.url)) continue;
        try {
            lists[server.url] = list_tools(server, listing_timeouts);
        } catch (const std::exception&) {
            // Unreachable now: the last list stays for the next run.
        }
    }
    // A failed relist leaves its URL out of lists, so put keeps that URL's old entry. If lists
    // ends up empty, nothing is written.
    cache.put(lists);
}

std::vector<tools::ToolSpec> list_enabled_tool_specs(const McpConfigStore& store) {
    std::vector<tools::ToolSpec> specs;
    for_each_enabled_tool(store, [&](const std::string& server_name, const McpServerConfig&, McpToolInfo info) {
        specs.push_back(tool_info_to_spec(server_name, std::move(info)));
    });
    // stable_sort keeps the listing order among equal full names. Equal names come from one server
    // listing a tool twice.
    std::stable_sort(specs.begin(), specs.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return specs;
}

}  // namespace zovane::runtime::mcp

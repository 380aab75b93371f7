#pragma once
// The last tool list each MCP server gave, by the server's URL, kept in the user's settings
// folder so that a run can start with the tools of a server it has listed before instead of
// waiting for the network. A cache: a missing or unreadable file holds nothing, and every write
// replaces the whole file atomically.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "mcp/client.hpp"

namespace zovane::runtime::mcp {

inline constexpr std::string_view tool_cache_file_name = "mcp-tools-cache.json";

class McpToolCache {
public:
    // The cache file in `user_dir` (the user's $HOME/.zovane).
    explicit McpToolCache(const std::filesystem::path& user_dir) : path_(user_dir / tool_cache_file_name) {}

    // The tools last listed at `url`, in the server's order; none when never listed.
    std::optional<std::vector<McpToolInfo>> get(const std::string& url) const;
    // Stores these lists (by URL) over the ones kept, leaving every other entry as it is.
    void put(const std::map<std::string, std::vector<McpToolInfo>>& lists) const;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace zovane::runtime::mcp

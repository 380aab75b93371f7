#pragma once
// The MCP servers of both mcp.json files: the user's ($HOME/.zovane) and the project's
// (<root>/.zovane). Every operation reads the files afresh; a change rewrites one whole file.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/config.hpp"
#include "settings/config.hpp"

namespace zovane::runtime::mcp {

enum class McpConfigSource { User, Project };

// "user" or "project".
std::string_view to_text(McpConfigSource source);

using McpServers = std::map<std::string, McpServerConfig>;

struct McpServerEntry {
    std::string name;
    McpServerConfig config;
    McpConfigSource source;

    bool operator==(const McpServerEntry&) const = default;
};

// The entry every workspace gets by default, and its endpoint (ZOVANE_DEFAULT_MCP_URL replaces it).
inline constexpr std::string_view default_server_name = "context7";
std::string default_server_url();

class McpConfigStore {
public:
    // Paths only; reads HOME.
    static McpConfigStore create(const std::filesystem::path& root);

    // Both files merged, the project's entry replacing the user's of the same name.
    McpServers load() const;
    // One entry per name, ascending, with the file that supplied it.
    std::vector<McpServerEntry> list_entries() const;
    // "mcp server not found: {}" when neither file has it.
    McpServerConfig get(std::string_view name) const;
    // Inserts or replaces the server, enabled, with type "remote".
    void add_remote(const std::string& name, const std::string& url, McpConfigSource source) const;
    // "mcp server not found: {}" (nothing written) when that file lacks the name.
    void set_enabled(std::string_view name, bool enabled, McpConfigSource source) const;
    void remove(std::string_view name, McpConfigSource source) const;

    // One file's servers; none when nothing is at its path.
    McpServers load_from_source(McpConfigSource source) const;
    // Replaces that file with `servers` (folders created).
    void save_to_source(const McpServers& servers, McpConfigSource source) const;

    std::filesystem::path path_of(McpConfigSource source) const;
    const settings::ZoVaneConfig& paths() const { return paths_; }

private:
    explicit McpConfigStore(settings::ZoVaneConfig paths) : paths_(std::move(paths)) {}
    settings::ZoVaneConfig paths_;
};

}  // namespace zovane::runtime::mcp

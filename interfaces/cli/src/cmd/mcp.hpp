#pragma once
// The `mcp` command: lists, shows, adds, enables, disables and removes the MCP servers of both
// mcp.json files, probes a server, lists and calls its tools, and finds and installs servers
// through the skill hub.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/store.hpp"
#include "settings/config.hpp"
#include "vantry/client.hpp"

namespace zovane::cli::cmd::mcp {

namespace rmcp = runtime::mcp;

// The command's text for the words after `mcp`, against the stores of `root` and the hub of
// ZOVANE_VANTRY_BASE_URL. Store, client and hub errors are thrown unchanged.
std::string render_mcp(const std::filesystem::path& root, const std::vector<std::string>& words);

// The twelve summary lines.
std::string show_default();
std::string list_servers(const rmcp::McpConfigStore& store);
std::string show_server(const rmcp::McpConfigStore& store, std::string_view name);
std::string inspect(const rmcp::McpConfigStore& store, std::string_view name);
std::string tools(const rmcp::McpConfigStore& store, std::string_view name);
std::string call(const rmcp::McpConfigStore& store, std::string_view server, std::string_view tool,
                 std::string_view json_text);
std::string search(const runtime::vantry::VantryClient& client, std::string_view keyword);
std::string install_mcp(const runtime::vantry::VantryClient& client, const runtime::settings::ZoVaneConfig& paths,
                        std::string_view name, bool global);

// User when a word is "--global" or "-g", else Project.
rmcp::McpConfigSource source_from_args(const std::vector<std::string>& words);
bool is_global(const std::vector<std::string>& words);

// Renders for "." and prints.
void run(const std::vector<std::string>& words);

}  // namespace zovane::cli::cmd::mcp

#pragma once
// The `status` view: the workspace's MCP servers, each enabled one probed live with a single
// "initialize", and its plugin entries. The REPL, the terminal UI and the doctor view show the
// same text.
#include <filesystem>
#include <string>

namespace zovane::cli::cmd::status {

// "当前状态", the MCP lines and the plugin lines; an unreadable mcp.json or plugins.json is
// thrown. Probes run one after another, each up to its 20-second time-out.
std::string render_status(const std::filesystem::path& root);
std::string render_mcp_status(const std::filesystem::path& root);
std::string render_plugin_status(const std::filesystem::path& root);
// Makes sure of the default MCP entry, then prints the view for the current directory.
void run();

}  // namespace zovane::cli::cmd::status

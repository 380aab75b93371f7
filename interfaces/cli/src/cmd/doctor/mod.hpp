#pragma once
// The `doctor` view: whether a workspace is ready for work (provider, default model, routing
// overrides, output style, project memory, plugins), the whole status view, and advice for each
// gap. Reads only; its command-line entry first makes sure of the default MCP entry.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace zovane::cli::cmd::doctor {

// Store errors (provider.json, config.json, plugins.json, mcp.json) are thrown.
std::string render_doctor(const std::filesystem::path& root);
// The text itself when it is not blank, else "default".
std::string display_value(std::string_view text);
// Enabled and not enabled plugin entries.
std::pair<std::size_t, std::size_t> plugin_status(const std::filesystem::path& root);
void run();

}  // namespace zovane::cli::cmd::doctor

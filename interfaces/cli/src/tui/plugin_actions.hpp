#pragma once
// /plugin, /skills and /mcps, with the skills selector and the MCP selector. Skills and MCP
// servers are those of the process's current directory; plugins those of the workspace.
#include <string_view>

#include "tui/state.hpp"

namespace zovane::cli::tui {

void plugin_command(App& app, std::string_view line);
void skills_command(App& app, std::string_view line);
void mcp_command(App& app, std::string_view line);
void open_mcp_selector(App& app);
// Enter in the skills selector and in the MCP selector.
void confirm_skill_selection(App& app);
void confirm_mcp_selection(App& app);

}  // namespace zovane::cli::tui

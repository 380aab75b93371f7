#pragma once
// Building the UI's state at start: workspace, stores, session, the default MCP server and the
// version check.
#include <filesystem>

#include "stores/version_check.hpp"
#include "tui/state.hpp"

namespace zovane::cli::tui::bootstrap {

// HOME (or ".") joined with ".zovane".
std::filesystem::path user_zovane_dir();
PromptTemplate user_prompt_template();
// The start-up sequence; never fails (problems become transcript messages or defaults).
App new_app();

}  // namespace zovane::cli::tui::bootstrap

namespace zovane::cli::tui {
// Starts the version check on a thread of its own that is never joined.
void spawn_version_check(App& app, VersionCheckConfig config);
}  // namespace zovane::cli::tui

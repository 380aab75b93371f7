#pragma once
// The `plugin` command: lists the tools the model can call (built-in and those of enabled MCP
// servers) with the configured plugin entries, and edits the entries of plugins.json.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zovane::cli::cmd::plugin {

// The command's text for the words after `plugin`, run against the stores of `root`. Store
// errors are thrown; a failing plugin list after the tool sections is a PartialOutput carrying
// those sections.
std::string render_plugin(const std::filesystem::path& root, const std::vector<std::string>& words);

// The six usage lines.
std::string show_default();
// Whether a word is "--global" or "-g".
bool is_global(const std::vector<std::string>& words);

// Renders for "." and prints.
void run(const std::vector<std::string>& words);

}  // namespace zovane::cli::cmd::plugin

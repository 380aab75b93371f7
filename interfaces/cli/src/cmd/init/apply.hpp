#pragma once
// Init apply: turns a draft into the workspace's files: the project folder with its settings and
// record files, the drafted AGENTS.md files (merged into existing ones), the workflow file and
// MCP template in deep mode, the default MCP server, and `project.json`.
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/init/draft.hpp"

namespace zovane::cli::cmd::init {

struct InitSummary {
    std::string project_name;
    std::vector<std::string> stacks;
    std::vector<std::string> commands;
    bool deep = false;
    bool agents_written = false;
    bool workflows_written = false;

    bool operator==(const InitSummary&) const = default;
};

// The texts of a merged AGENTS.md's update section.
inline constexpr std::string_view section_marker = "## Auto-generated updates";
inline constexpr std::string_view section_header = "\n\n---\n\n## Auto-generated updates\n";
inline constexpr std::string_view section_separator = "\n\n---\n\n";

// Writes the draft's files under `root`. Each failing step ends it with its error; what was
// written before stays. A failure to add the default MCP server is ignored.
InitSummary apply_init_draft(const stdfs::path& root, const InitDraft& draft);

// `config.json` with {"current": "", "providers": {}} unless something is there already.
void ensure_config_json(const stdfs::path& project_dir);
// `mcp.json` with {"mcp": {}} unless something is there already.
void write_mcp_template(const stdfs::path& project_dir);
// `workflows.json`: mode "deep" and the commands, replacing an earlier file.
void write_workflows_json(const stdfs::path& project_dir, const std::map<std::string, std::string>& commands);
// `<root>/.zovane/project.json`, replacing an earlier file.
void write_init_metadata(const stdfs::path& root, const InitMetadata& metadata);
// The new text appended under the update section of the existing text, earlier updates kept.
std::string merge_agents_content(std::string_view existing, std::string_view added);

}  // namespace zovane::cli::cmd::init

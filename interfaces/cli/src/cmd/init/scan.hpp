#pragma once
// The project scan behind `init`: what the workspace holds, condensed into one record that the
// AGENTS.md drafts and the init files are made from. Reads the file system only, within fixed
// limits (five levels, 60 root entries, 4000 bytes per marker file, 12 names per dependency list).
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "gitignore.hpp"

namespace zovane::cli::cmd::init {

namespace stdfs = std::filesystem;

struct ProjectSummary {
    std::string project_name;
    std::vector<std::string> stacks;
    std::vector<std::string> root_entries;  // listing order
    std::map<std::string, std::string> key_configs;
    std::vector<std::string> source_dirs;
    std::vector<std::string> test_dirs;
    std::vector<std::string> route_dirs;
    std::vector<std::string> component_dirs;
    std::vector<std::string> util_dirs;
    std::vector<std::string> entry_files;
    std::vector<std::string> formatters;
    std::vector<std::string> dependency_hints;
    std::map<std::string, std::string> scripts;

    bool operator==(const ProjectSummary&) const = default;
};

// Scans `root`. Throws only when the root folder cannot be listed (the system's error).
ProjectSummary summarize_project(const stdfs::path& root);

// The recursive walk: lists `dir` (at `depth` below `root`) into `summary`, depth first. Links
// to folders are followed, but no folder is entered twice in one walk.
void scan_project_tree(const stdfs::path& root, const stdfs::path& dir, const platform::gitignore::Matcher& rules,
                       std::size_t depth, ProjectSummary& summary);

// `path` is `name`, starts with "{name}/" or ends with "/{name}".
bool is_named_segment(std::string_view path, std::string_view name);

// Build and test commands by label, from the package scripts and the root marker files; the one
// entry "inspect" when nothing is known.
std::map<std::string, std::string> command_map(const ProjectSummary& summary);
// The command lines of command_map in label order.
std::vector<std::string> detected_commands(const ProjectSummary& summary);
// The stacks sorted and unique, or ["Unknown"].
std::vector<std::string> stack_summary(const ProjectSummary& summary);
// Whole seconds since the Unix epoch in decimal; "0" before it.
std::string current_timestamp();

}  // namespace zovane::cli::cmd::init

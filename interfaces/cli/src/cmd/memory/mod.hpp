#pragma once
// The `memory` command: shows, lists, summarises, searches and edits the typed memory of the
// user (~/.zovane/wiki) and of the workspace (.zovane/wiki). Every call first makes sure the
// eight memory files exist.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/memory/files.hpp"

namespace zovane::cli::cmd::memory {

namespace mem = runtime::memory;

// "memory", "preference(s)", "workflow(s)", "decision(s)", exactly; none for any other word.
std::optional<mem::MemoryKind> kind_from_flag(std::string_view word);

// The command's text for the argument words (without the command word), for `workspace`.
// Bad list options and store failures are thrown; usage hints are returned as text.
std::string render_memory(const std::filesystem::path& workspace, const std::vector<std::string>& args);

using Files = std::vector<files::MemoryFile>;
std::string render_paths(const Files& user, const Files& project);
std::string render_append(const std::vector<std::string>& args, const Files& user, const Files& project);
std::string render_search(const std::vector<std::string>& args, const Files& user, const Files& project);
std::string render_archive(const std::vector<std::string>& args, const Files& user, const Files& project);
std::string render_promote(const std::vector<std::string>& args, const Files& user, const Files& project);

// Renders for "." and prints the text with a line break.
void run(const std::vector<std::string>& args);

}  // namespace zovane::cli::cmd::memory

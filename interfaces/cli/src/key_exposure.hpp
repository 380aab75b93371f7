#pragma once
// A settings file that holds an API key inside a git work tree that does not ignore it would
// be committed with the next `git add .`: the commands that write a key say so.
#include <filesystem>
#include <optional>
#include <string>

namespace zovane::cli {

// The warning line for `relative` (a file under `workspace` that now holds an API key) when git
// does not ignore it there; nothing outside a repository, without git, or when git ignores it.
std::optional<std::string> unignored_key_warning(const std::filesystem::path& workspace,
                                                 const std::filesystem::path& relative);

}  // namespace zovane::cli

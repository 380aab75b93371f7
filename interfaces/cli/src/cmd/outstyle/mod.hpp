#pragma once
// The output style (concise, explanatory, teaching): the user default and the project style
// kept as "outstyle" in the two config.json files, the instruction a task run adds to its system
// prompt, and the `outstyle` command that shows, sets and clears both.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stores/provider_config.hpp"

namespace zovane::cli::cmd::outstyle {

// The canonical style of a word (trimmed, Unicode lower case); none for any other word.
std::optional<std::string> normalize_outstyle(std::string_view word);
// The instruction of the workspace's effective style; none when the settings do not read or
// name no style. Never fails.
std::optional<std::string> outstyle_instruction(const std::filesystem::path& root);
// The reply of the `outstyle` command for `words`; store failures are thrown unchanged.
std::string render_outstyle(const std::filesystem::path& root, const std::vector<std::string>& words);
// Sets or clears the project style from one word.
std::string apply_project_style(const ZoVaneConfigStore& store, std::string_view word);
// Renders for the current directory and prints the reply.
void run(std::vector<std::string> words);

}  // namespace zovane::cli::cmd::outstyle

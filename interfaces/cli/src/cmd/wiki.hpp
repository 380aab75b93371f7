#pragma once
// The `wiki` command: which knowledge sources feed the system prompt and what was loaded from
// each level. Only reads.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zovane::cli::cmd::wiki {

// The status text of `workspace`; the wiki inspection's error is thrown unchanged.
std::string render_wiki(const std::filesystem::path& workspace);
// "已加载，{n} 字符" for a text that is not blank, otherwise "未加载".
std::string summarize_loaded(const std::optional<std::string>& text);

// Renders for "." (the words are ignored) and prints the text with a line break.
void run(const std::vector<std::string>& words);

}  // namespace zovane::cli::cmd::wiki

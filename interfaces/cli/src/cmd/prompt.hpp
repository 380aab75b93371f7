#pragma once
// The `prompt` command: the system and user prompt a build-mode task would get, a checklist of
// every prompt layer with advice, and a starter .zovane/prompt.md.
#include <filesystem>
#include <string>
#include <vector>

namespace zovane::cli::cmd::prompt {

// Errors of the skill expansion, the prompt assembly, the wiki inspection and (for `edit
// project`) the write are thrown; usage texts are ordinary replies.
std::string render_prompt(const std::filesystem::path& root, const std::vector<std::string>& words);
// "存在 | {path} | {size} bytes" or "缺失 | {path}".
std::string file_status(const std::filesystem::path& path);
void run(std::vector<std::string> words);

}  // namespace zovane::cli::cmd::prompt

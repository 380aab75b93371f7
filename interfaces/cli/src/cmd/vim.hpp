#pragma once
// The `vim` command: the h/j/k/l navigation of the terminal UI, on when either config.json
// turns `vim_mode` on; shown, or switched in the user or the project file.
#include <filesystem>
#include <string>
#include <vector>

namespace zovane::cli::cmd::vim {

// Store errors are thrown; unknown words give the usage text.
std::string render_vim(const std::filesystem::path& root, const std::vector<std::string>& words);
void run(std::vector<std::string> words);

}  // namespace zovane::cli::cmd::vim

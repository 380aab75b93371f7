#pragma once
// The `serve` command: guidance only; it starts no server.
#include <string>
#include <string_view>
#include <vector>

namespace zovane::cli::cmd::serve {

// The hint for the words: "--acp" and "--lsp" count wherever they stand.
std::string_view guidance(const std::vector<std::string>& args);

void run(const std::vector<std::string>& args);

}  // namespace zovane::cli::cmd::serve

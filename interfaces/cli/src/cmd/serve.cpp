/*
 * Prints a hint for the `serve` command, picked by whether "--acp" and/or "--lsp" appear anywhere
 * in the arguments; run writes it unchanged to stdout.
 */
#include "cmd/serve.hpp"

#include <algorithm>
#include <cstdio>

namespace zovane::cli::cmd::serve {

std::string_view guidance(const std::vector<std::string>& args) {
    const bool acp = std::find(args.begin(), args.end(), "--acp") != args.end();
    const bool lsp = std::find(args.begin(), args.end(), "--lsp") != args.end();
    // With both flags present, this message is returned instead of either single-flag hint.
    if (acp && lsp) return "Combined serve mode is scaffolded. Start ACP and LSP in separate processes for now.\n";
    if (lsp) return "Use `zovane lsp serve` to start LSP server.\n";
    if (acp) return "Use `zovane acp serve` to start ACP server.\n";
    return "Usage: zovane serve --acp --lsp\n";
}

void run(const std::vector<std::string>& args) {
    const auto text = guidance(args);
    std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace zovane::cli::cmd::serve

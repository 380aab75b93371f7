#pragma once
// The `lsp` command: shows the LSP server's transport or runs the server.
#include <string>
#include <vector>

#include "lsp/config.hpp"

namespace zovane::cli::cmd::lsp {

using zovane::lsp::LspConfig;

// "--tcp" sets `tcp`; "--host H" and "--port P" anywhere among the words; a bad port is
// ignored. Never fails.
void apply_args(LspConfig& config, const std::vector<std::string>& words, bool& tcp);

// [serve|status] with the options after it; another first word is an error.
void run(std::vector<std::string> args);

}  // namespace zovane::cli::cmd::lsp

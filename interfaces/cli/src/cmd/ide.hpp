#pragma once
// The `ide` command: where the ACP and LSP servers are meant to listen (.zovane/server.json),
// set-up guides for VS Code, Cursor and JetBrains IDEs, and `config set` of one server's host
// and port.
#include <filesystem>
#include <string>
#include <vector>

#include "settings/server_config.hpp"

namespace zovane::cli::cmd::ide {

using runtime::settings::IdeServerConfig;

// The view for `words`; a server.json that does not read and bad `config set` words are thrown.
std::string render_ide(const std::filesystem::path& root, const std::vector<std::string>& words);
std::string render_cursor(const IdeServerConfig& config);
std::string render_config_status(const std::filesystem::path& root, const IdeServerConfig& config);
void run(std::vector<std::string> words);

}  // namespace zovane::cli::cmd::ide

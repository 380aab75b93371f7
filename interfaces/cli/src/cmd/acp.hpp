#pragma once
// The `acp` command: shows the ACP server's address or runs the server.
#include <string>
#include <vector>

#include "acp/config.hpp"

namespace zovane::cli::cmd::acp {

using zovane::acp::AcpConfig;

// "--host H" and "--port P" anywhere among the words; a bad port is ignored. Never fails.
void apply_args(AcpConfig& config, const std::vector<std::string>& words);

// [serve|status] with the options after it; another first word is an error.
void run(std::vector<std::string> args);

}  // namespace zovane::cli::cmd::acp

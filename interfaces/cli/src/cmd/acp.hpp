#pragma once
// The `acp` command: shows the ACP server's address or runs the server.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "settings/server_config.hpp"

namespace zovane::cli::cmd::acp {

struct AcpConfig {
    std::string host{runtime::settings::default_server_host};
    std::size_t max_connections = 10;  // only reported when the server starts
    std::uint16_t port = 9527;

    bool operator==(const AcpConfig&) const = default;
};

// "--host H" and "--port P" anywhere among the words; a bad port is ignored. Never fails.
void apply_args(AcpConfig& config, const std::vector<std::string>& words);

// [serve|status] with the options after it; another first word is an error.
void run(std::vector<std::string> args);

}  // namespace zovane::cli::cmd::acp

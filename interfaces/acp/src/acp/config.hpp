#pragma once
// The ACP server's settings: built-in defaults changed only by the command's own options.
#include <cstddef>
#include <cstdint>
#include <string>

#include "settings/server_config.hpp"

namespace zovane::acp {

struct AcpConfig {
    std::string host{runtime::settings::default_server_host};
    std::size_t max_connections = 10;  // only reported when the server starts
    std::uint16_t port = 9527;

    bool operator==(const AcpConfig&) const = default;
};

}  // namespace zovane::acp

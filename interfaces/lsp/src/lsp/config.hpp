#pragma once
// The LSP server's settings: built-in defaults changed only by the command's own options; the
// standard-I/O transport reads none of them.
#include <cstdint>
#include <string>

#include "settings/server_config.hpp"

namespace zovane::lsp {

struct LspConfig {
    std::string host{runtime::settings::default_server_host};
    std::uint16_t port = 9528;

    bool operator==(const LspConfig&) const = default;
};

}  // namespace zovane::lsp

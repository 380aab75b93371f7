#pragma once
// The records of an mcp.json file: the configured MCP servers by name.
#include <map>
#include <string>

#include "json/fwd.hpp"

namespace zovane::runtime::mcp {

// One remote server. All three keys are required when read.
struct McpServerConfig {
    std::string type;  // "remote" as the program writes it; nothing chooses by it
    std::string url;   // endpoint of the JSON-RPC requests
    bool enabled = false;

    bool operator==(const McpServerConfig&) const = default;
};

struct McpConfig {
    std::map<std::string, McpServerConfig> mcp;  // by name, byte order; absent key: none

    bool operator==(const McpConfig&) const = default;
};

}  // namespace zovane::runtime::mcp

ZOVANE_JSON_DECLARE(zovane::runtime::mcp::McpServerConfig);
ZOVANE_JSON_DECLARE(zovane::runtime::mcp::McpConfig);

#include "mcp/config.hpp"

#include "json/codec.hpp"

namespace mcp = zovane::runtime::mcp;

namespace zovane::platform::json {
// Kernel family: every key of a server is required, unlike the other settings records.
ZOVANE_JSON_RECORD(mcp::McpServerConfig, "McpServerConfig", Kernel,
                   field("type", &mcp::McpServerConfig::type),
                   field("url", &mcp::McpServerConfig::url),
                   field("enabled", &mcp::McpServerConfig::enabled));
ZOVANE_JSON_RECORD(mcp::McpConfig, "McpConfig", Config,
                   field("mcp", &mcp::McpConfig::mcp));
}  // namespace zovane::platform::json

ZOVANE_JSON_RECORD_CODEC(mcp::McpServerConfig)
ZOVANE_JSON_RECORD_CODEC(mcp::McpConfig)

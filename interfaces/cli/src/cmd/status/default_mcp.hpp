#pragma once
// The remote MCP server every workspace gets without being asked: "context7", written into the
// project's mcp.json when neither mcp.json names it.
#include <filesystem>

#include "mcp/store.hpp"

namespace zovane::cli::cmd::status {

// True when the entry was written. A "context7" the user has (enabled or switched off, in
// either scope) is left as it is. Store errors (an mcp.json that does not read, a failed write)
// are thrown unchanged; nothing is written then.
bool ensure_default_context7(const std::filesystem::path& root);

// The merged servers of `store` as they are once ensure_default_context7 has run, without
// writing anything: what a run lists while the entry is written beside it. Store errors thrown.
runtime::mcp::McpServers servers_with_default_context7(const runtime::mcp::McpConfigStore& store);

}  // namespace zovane::cli::cmd::status

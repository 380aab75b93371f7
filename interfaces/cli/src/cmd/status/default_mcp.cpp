#include "cmd/status/default_mcp.hpp"

#include <string>

#include "mcp/store.hpp"

namespace zovane::cli::cmd::status {

namespace mcp = runtime::mcp;

namespace {

mcp::McpServerConfig default_entry() { return mcp::McpServerConfig{"remote", mcp::default_server_url(), true}; }

}  // namespace

mcp::McpServers servers_with_default_context7(const mcp::McpConfigStore& store) {
    mcp::McpServers servers = store.load();
    servers.try_emplace(std::string(mcp::default_server_name), default_entry());
    return servers;
}

bool ensure_default_context7(const std::filesystem::path& root) {
    const auto store = mcp::McpConfigStore::create(root);
    const std::string name(mcp::default_server_name);
    // A switched-off entry is the user's choice: writing it back enabled on every run would undo it.
    if (store.load().count(name)) return false;
    mcp::McpServers project = store.load_from_source(mcp::McpConfigSource::Project);
    project.insert_or_assign(name, default_entry());
    store.save_to_source(project, mcp::McpConfigSource::Project);
    return true;
}

}  // namespace zovane::cli::cmd::status

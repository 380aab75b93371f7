// The merged server list of both mcp.json files.
#include "mcp/config.hpp"
#include "path.hpp"
#include "settings/config.hpp"
#include "settings/store.hpp"

namespace zovane::runtime::settings {

mcp::McpConfig ZoVaneConfig::load_merged_mcp_config() const {
    mcp::McpConfig merged;
    for (const stdfs::path& file : {user_mcp_config(), project_mcp_config()}) {
        // Whatever keeps the file from being looked at counts as no file.
        if (!platform::path::exists(file)) continue;
        auto config = settings::load<mcp::McpConfig>(file);
        if (!config) continue;
        for (auto& [name, server] : config->mcp) merged.mcp.insert_or_assign(name, std::move(server));
    }
    return merged;
}

}  // namespace zovane::runtime::settings

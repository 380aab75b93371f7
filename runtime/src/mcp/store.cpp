/*
 * Keeps the MCP servers of the user's and the project's mcp.json files. Every change loads one
 * file's servers, edits that map and writes the whole file back. The merged read comes from the
 * settings layer, while list_entries merges the two files itself so that each entry keeps the file
 * that supplied it. An unknown name fails with the same "mcp server not found" error everywhere.
 */
#include "mcp/store.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include "error.hpp"
#include "path.hpp"
#include "settings/store.hpp"

namespace zovane::runtime::mcp {

namespace {

constexpr std::string_view builtin_default_url = "https://mcp.context7.com/mcp";

[[noreturn]] void not_found(std::string_view name) {
    throw platform::Error(fmt::format("mcp server not found: {}", name));
}

}  // namespace

std::string_view to_text(McpConfigSource source) { return source == McpConfigSource::User ? "user" : "project"; }

// An unset or empty ZOVANE_DEFAULT_MCP_URL falls back to the built-in endpoint. A set value is
// used as given, without any check.
std::string default_server_url() {
    const char* env = std::getenv("ZOVANE_DEFAULT_MCP_URL");
    return env && *env ? std::string(env) : std::string(builtin_default_url);
}

McpConfigStore McpConfigStore::create(const std::filesystem::path& root) {
    return McpConfigStore(settings::ZoVaneConfig::create(root));
}

std::filesystem::path McpConfigStore::path_of(McpConfigSource source) const {
    return source == McpConfigSource::User ? paths_.user_mcp_config() : paths_.project_mcp_config();
}

McpServers McpConfigStore::load() const { return paths_.load_merged_mcp_config().mcp; }

std::vector<McpServerEntry> McpConfigStore::list_entries() const {
    std::map<std::string, McpServerEntry> merged;
    // User is read before Project, so insert_or_assign lets a project entry replace the user's
    // entry of the same name, and the entry's source then reads "project". The map's keys give the
    // ascending name order.
    for (McpConfigSource source : {McpConfigSource::User, McpConfigSource::Project}) {
        for (auto& [name, config] : load_from_source(source))
            merged.insert_or_assign(name, McpServerEntry{name, std::move(config), source});
    }
    std::vector<McpServerEntry> out;
    out.reserve(merged.size());
    for (auto& [name, entry] : merged) out.push_back(std::move(entry));
    return out;
}

// This searches the merged view from load(), so a name found in either file counts.
McpServerConfig McpConfigStore::get(std::string_view name) const {
    McpServers servers = load();
    auto it = servers.find(std::string(name));
    if (it == servers.end()) not_found(name);
    return it->second;
}

// Only the chosen file is read and rewritten. An entry of the same name in the other file stays as
// it is.
void McpConfigStore::add_remote(const std::string& name, const std::string& url, McpConfigSource source) const {
    McpServers servers = load_from_source(source);
    servers.insert_or_assign(name, McpServerConfig{"remote", url, true});
    save_to_source(servers, source);
}

// The name must be in this one file; having it only in the other file still fails. The throw comes
// before save, so nothing is written.
void McpConfigStore::set_enabled(std::string_view name, bool enabled, McpConfigSource source) const {
    McpServers servers = load_from_source(source);
    auto it = servers.find(std::string(name));
    if (it == servers.end()) not_found(name);
    it->second.enabled = enabled;
    save_to_source(servers, source);
}

void McpConfigStore::remove(std::string_view name, McpConfigSource source) const {
    McpServers servers = load_from_source(source);
    // erase returns the number removed, so 0 means the name was absent. The throw then comes
    // before the file is rewritten.
    if (servers.erase(std::string(name)) == 0) not_found(name);
    save_to_source(servers, source);
}

McpServers McpConfigStore::load_from_source(McpConfigSource source) const {
    const std::filesystem::path file = path_of(source);
    // Whatever keeps the file from being looked at counts as no file.
    if (!platform::path::exists(file)) return {};
    // An empty result from the settings loader is treated the same as a missing file: no servers.
    auto config = settings::load<McpConfig>(file);
    return config ? std::move(config->mcp) : McpServers{};
}

void McpConfigStore::save_to_source(const McpServers& servers, McpConfigSource source) const {
    settings::save(path_of(source), McpConfig{servers});
}

}  // namespace zovane::runtime::mcp

/*
 * Builds the status text from two stores: the MCP entries, each enabled one probed live, and the
 * plugin entries, joined under the "MCP:" and "插件:" headings. run first makes sure the default
 * context7 entry exists, so even a first run lists it. The render functions themselves only read,
 * and an empty store gives a single "无 … 配置" line instead of an empty section.
 */
#include "cmd/status/mod.hpp"

#include <exception>
#include <iostream>
#include <vector>

#include <fmt/format.h>

#include "cmd/status/default_mcp.hpp"
#include "mcp/client.hpp"
#include "mcp/store.hpp"
#include "stores/plugin_config.hpp"
#include "text.hpp"

namespace zovane::cli::cmd::status {

namespace mcp = runtime::mcp;

namespace {

// Disabled entries are never probed. Any exception from the probe becomes "unreachable | <what>",
// so one bad server does not abort the whole listing. For example, a server reporting name "x" and
// version "1.2" shows as "connected | server x 1.2", and a missing name or version is simply left
// out.
std::string probe_state(const mcp::McpServerConfig& config) {
    if (!config.enabled) return "disabled";
    try {
        const mcp::McpInspection about = mcp::probe_server(config);
        std::string state = "connected";
        if (about.server_name) state += fmt::format(" | server {}", *about.server_name);
        if (about.server_version) state += fmt::format(" {}", *about.server_version);
        return state;
    } catch (const std::exception& e) {
        return fmt::format("unreachable | {}", e.what());
    }
}

std::string join_lines(const std::vector<std::string>& lines) { return fmt::format("{}", fmt::join(lines, "\n")); }

}  // namespace

std::string render_mcp_status(const std::filesystem::path& root) {
    const auto entries = mcp::McpConfigStore::create(root).list_entries();
    if (entries.empty()) return "- 无 MCP 配置";
    const std::string official = mcp::default_server_url();
    std::vector<std::string> lines;
    for (const auto& entry : entries) {
        // An entry is labelled "official remote" only when both its name and its URL match the
        // defaults. A default-named entry pointing elsewhere shows its own type instead.
        const bool is_official = entry.name == mcp::default_server_name && entry.config.url == official;
        const std::string label = is_official ? std::string("official remote") : entry.config.type;
        lines.push_back(fmt::format("- {} [{}] {} | {} | {}", entry.name, mcp::to_text(entry.source), label,
                                    probe_state(entry.config), entry.config.url));
    }
    return join_lines(lines);
}

std::string render_plugin_status(const std::filesystem::path& root) {
    const auto entries = PluginConfigStore::create(root).list_entries();
    if (entries.empty()) return "- 无插件配置";
    std::vector<std::string> lines;
    for (const auto& resolved : entries) {
        const PluginEntry& p = resolved.entry;
        // A blank or whitespace-only version is shown as "latest"; any other version is printed
        // untrimmed, as stored.
        const std::string version = platform::text::trim(p.version).empty() ? std::string("latest") : p.version;
        lines.push_back(fmt::format("- {} {} | {} [{}]", p.name, version, p.enabled ? "linked" : "disabled",
                                    resolved.scope == PluginScope::User ? "user" : "project"));
    }
    return join_lines(lines);
}

std::string render_status(const std::filesystem::path& root) {
    std::string mcp_lines = render_mcp_status(root);
    std::string plugin_lines = render_plugin_status(root);
    return join_lines({"当前状态", "", "MCP:", mcp_lines, "", "插件:", plugin_lines});
}

void run() {
    ensure_default_context7(".");
    std::cout << render_status(".") << '\n';
}

}  // namespace zovane::cli::cmd::status

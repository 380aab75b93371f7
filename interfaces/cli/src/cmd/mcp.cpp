/*
 * Turns the words after `mcp` into one text result. render_mcp picks the subcommand and checks
 * that enough words follow it, then calls one helper. That helper reads or changes the MCP config
 * store, talks to a configured server, or queries the hub client. Helpers return text and let
 * errors propagate, and run prints the rendered text through print_rendered. Scope flags are
 * looked for only among the words after the server name.
 */
#include "cmd/mcp.hpp"

#include <fmt/format.h>

#include "cmd/partial_output.hpp"
#include "json/tree.hpp"
#include "mcp/client.hpp"

namespace zovane::cli::cmd::mcp {

namespace vantry = runtime::vantry;
using rmcp::McpConfigSource;

namespace {

// Gives the usage line for a subcommand that lacks words. Any subcommand not listed falls to the
// call usage; in practice that is only call.
std::string_view usage(std::string_view sub) {
    if (sub == "search") return "Usage: zovane mcp search <keyword>\n";
    if (sub == "install") return "Usage: zovane mcp install <name> [--global|-g]\n";
    if (sub == "show") return "Usage: zovane mcp show <name>\n";
    if (sub == "add") return "Usage: zovane mcp add <name> <url>\n";
    if (sub == "enable") return "Usage: zovane mcp enable <name> [--global|-g]\n";
    if (sub == "disable") return "Usage: zovane mcp disable <name> [--global|-g]\n";
    if (sub == "remove" || sub == "rm") return "Usage: zovane mcp remove <name> [--global|-g]\n";
    if (sub == "inspect") return "Usage: zovane mcp inspect <name>\n";
    if (sub == "tools") return "Usage: zovane mcp tools <name>\n";
    return "Usage: zovane mcp call <server> <tool> <json-args>\n";
}

// Spells booleans as lowercase true/false in the show, inspect and call output.
std::string_view yes_no(bool b) { return b ? "true" : "false"; }

}  // namespace

std::string show_default() {
    return "MCP commands:\n"
           "  zovane mcp search <keyword>\n"
           "  zovane mcp install <name> [--global|-g]\n"
           "  zovane mcp list\n"
           "  zovane mcp show <name>\n"
           "  zovane mcp add <name> <url>\n"
           "  zovane mcp enable <name> [--global|-g]\n"
           "  zovane mcp disable <name> [--global|-g]\n"
           "  zovane mcp remove <name> [--global|-g]\n"
           "  zovane mcp inspect <name>\n"
           "  zovane mcp tools <name>\n"
           "  zovane mcp call <server> <tool> <json>\n";
}

// True if the flag appears anywhere in the given words. Callers pass only the words after the
// name, so a server named -g is not read as the flag.
bool is_global(const std::vector<std::string>& words) {
    for (const auto& w : words)
        if (w == "--global" || w == "-g") return true;
    return false;
}

McpConfigSource source_from_args(const std::vector<std::string>& words) {
    return is_global(words) ? McpConfigSource::User : McpConfigSource::Project;
}

// Writes one line per stored entry, with its URL, its enabled state and the config source it came
// from.
std::string list_servers(const rmcp::McpConfigStore& store) {
    const auto entries = store.list_entries();
    if (entries.empty()) return "No MCP servers configured.\n";
    std::string out = "MCP Servers:\n";
    for (const auto& e : entries)
        out += fmt::format("  {} - {} {} [{}]\n", e.name, e.config.url, e.config.enabled ? "enabled" : "disabled",
                           rmcp::to_text(e.source));
    return out;
}

std::string show_server(const rmcp::McpConfigStore& store, std::string_view name) {
    const auto config = store.get(name);
    return fmt::format("Name: {}\nType: {}\nEnabled: {}\nURL: {}\n", name, config.type, yes_no(config.enabled),
                       config.url);
}

// Shows the stored config first, then only the fields the server's inspection reported; each
// optional field is skipped when absent.
std::string inspect(const rmcp::McpConfigStore& store, std::string_view name) {
    const auto config = store.get(name);
    const rmcp::McpInspection about = rmcp::inspect_server(config);
    std::string out =
        fmt::format("Name: {}\nType: {}\nURL: {}\nEnabled: {}\n", name, config.type, config.url, yes_no(config.enabled));
    if (about.protocol_version) out += fmt::format("Protocol: {}\n", *about.protocol_version);
    if (about.server_name) out += fmt::format("Server: {}\n", *about.server_name);
    if (about.server_version) out += fmt::format("Version: {}\n", *about.server_version);
    if (about.instructions) out += fmt::format("\nInstructions:\n{}\n", *about.instructions);
    return out;
}

// A tool whose description is missing or empty is listed by its name alone.
std::string tools(const rmcp::McpConfigStore& store, std::string_view name) {
    const auto config = store.get(name);
    const auto listed = rmcp::list_tools(config);
    std::string out = fmt::format("MCP tools from {}:\n", name);
    for (const auto& tool : listed) {
        if (tool.description && !tool.description->empty())
            out += fmt::format("  {} - {}\n", tool.name, *tool.description);
        else
            out += fmt::format("  {}\n", tool.name);
    }
    return out;
}

// The arguments text is parsed into a JSON tree before the tool call is made, and the result
// content is printed in pretty layout.
std::string call(const rmcp::McpConfigStore& store, std::string_view server, std::string_view tool,
                 std::string_view json_text) {
    const auto config = store.get(server);
    platform::json::Tree arguments = platform::json::parse_tree(json_text);
    const rmcp::McpToolCallResult result = rmcp::call_tool(config, tool, std::move(arguments));
    return fmt::format("is_error: {}\ncontent:\n{}\n", yes_no(result.is_error),
                       platform::json::dump(result.content, platform::json::Layout::Pretty));
}

std::string search(const vantry::VantryClient& client, std::string_view keyword) {
    const auto found = client.search_mcp(keyword);
    if (found.empty()) return "No MCP servers found.\n";
    std::string out = "Vantry MCP results:\n";
    for (const auto& s : found) out += fmt::format("  {} - {} - {}\n", s.name, s.url, s.description);
    return out;
}

// The target file is the user-level mcp.json when global, otherwise the project one. When the
// outcome reports kept_existing, a second line gives the hub's record name and says the existing
// entry of that name was left unchanged.
std::string install_mcp(const vantry::VantryClient& client, const runtime::settings::ZoVaneConfig& paths,
                        std::string_view name, bool global) {
    const auto target = global ? paths.user_mcp_config() : paths.project_mcp_config();
    const vantry::McpInstallOutcome outcome = client.install_mcp(name, target);
    std::string out =
        fmt::format("Installed MCP server {} to {} [{}]\n", name, target.string(), global ? "user" : "project");
    if (outcome.kept_existing)
        out += fmt::format("The hub names this server {}; the existing entry of that name was left unchanged.\n",
                           outcome.record.name);
    return out;
}

std::string render_mcp(const std::filesystem::path& root, const std::vector<std::string>& words) {
    const auto store = rmcp::McpConfigStore::create(root);
    const auto paths = runtime::settings::ZoVaneConfig::create(root);
    // The store, the path config and the hub client are all built before the words are examined,
    // so even the bare summary creates them.
    const auto client = vantry::VantryClient::create();
    if (words.empty()) return show_default();

    const std::string& sub = words.front();
    const std::size_t n = words.size();
    // Holds the words from the third on, i.e. those after the subcommand and the name. The min
    // keeps the start in range when fewer than two words were given.
    const std::vector<std::string> after_name(words.begin() + std::min<std::size_t>(2, n), words.end());
    if (sub == "list" || sub == "ls") return list_servers(store);

    // needs(k) is true when at least k words follow the subcommand. For example, `call srv tool
    // {}` has n = 4 and passes needs(3).
    auto needs = [&](std::size_t count) { return n >= count + 1; };
    if (sub == "show") return needs(1) ? show_server(store, words[1]) : std::string(usage(sub));
    if (sub == "add") {
        if (!needs(2)) return std::string(usage(sub));
        // Add always writes to the project config; no scope flag is read here.
        store.add_remote(words[1], words[2], McpConfigSource::Project);
        return fmt::format("Added MCP server: {}\n", words[1]);
    }
    if (sub == "enable" || sub == "disable") {
        if (!needs(1)) return std::string(usage(sub));
        const bool enable = sub == "enable";
        // The scope comes from the words after the name, so `disable foo -g` targets the user
        // config.
        store.set_enabled(words[1], enable, source_from_args(after_name));
        return fmt::format("{} MCP server: {}\n", enable ? "Enabled" : "Disabled", words[1]);
    }
    if (sub == "remove" || sub == "rm") {
        if (!needs(1)) return std::string(usage(sub));
        store.remove(words[1], source_from_args(after_name));
        return fmt::format("Removed MCP server: {}\n", words[1]);
    }
    if (sub == "inspect") return needs(1) ? inspect(store, words[1]) : std::string(usage(sub));
    if (sub == "tools") return needs(1) ? tools(store, words[1]) : std::string(usage(sub));
    if (sub == "call") return needs(3) ? call(store, words[1], words[2], words[3]) : std::string(usage(sub));
    if (sub == "search") return needs(1) ? search(client, words[1]) : std::string(usage(sub));
    if (sub == "install")
        return needs(1) ? install_mcp(client, paths, words[1], is_global(after_name)) : std::string(usage(sub));
    // Any other subcommand is reported as text, not thrown.
    return fmt::format(
        "Unknown mcp command: {}\nAvailable: search, install, list, show, add, enable, disable, remove, inspect, tools, "
        "call\n",
        sub);
}

void run(const std::vector<std::string>& words) {
    // Rendering runs inside a lambda passed to print_rendered, with the current folder as the
    // root.
    print_rendered([&] { return render_mcp(".", words); });
}

}  // namespace zovane::cli::cmd::mcp

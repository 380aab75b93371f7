/*
 * Serves the plugin command. It lists tools and plugins, and installs, removes, enables or
 * disables a plugin entry in the user or project plugin configuration. render_plugin reads the
 * first word as the subcommand and the second as the plugin name, and a --global or -g among the
 * rest picks the user scope. render_listing builds its text in three sections. If the plugin
 * configuration fails to load, it throws PartialOutput carrying the sections so far, which
 * print_rendered writes before passing the error on.
 */
#include "cmd/plugin.hpp"

#include <fmt/format.h>

#include "cmd/partial_output.hpp"
#include "error.hpp"
#include "json/tree.hpp"
#include "mcp/store.hpp"
#include "mcp/tools.hpp"
#include "stores/plugin_config.hpp"
#include "text.hpp"
#include "tools/registry.hpp"

namespace zovane::cli::cmd::plugin {

namespace tools = runtime::tools;
using platform::Error;

namespace {

// Any scope other than User is shown as "project".
std::string_view scope_word(PluginScope scope) { return scope == PluginScope::User ? "user" : "project"; }

void append_tool(std::string& out, const tools::ToolSpec& spec) {
    out += fmt::format("  {} - {}\n", spec.name, spec.description);
    out += fmt::format("    Side effect: {}\n", tools::to_text(spec.side_effect_level));
    // Only a read-only tool that asks for no approval is listed as "auto"; any side effect or
    // approval flag makes it "required".
    const bool automatic = spec.side_effect_level == tools::SideEffectLevel::ReadOnly && !spec.requires_approval;
    out += fmt::format("    Approval: {}\n", automatic ? "auto" : "required");
}

std::string render_listing(const std::filesystem::path& root) {
    std::string out = "Built-in tools:\n";
    const tools::ToolRegistry registry = tools::ToolRegistry::builtin();
    // Built-in tools come first, in the order registry.names() gives them.
    for (std::string_view name : registry.names()) append_tool(out, registry.get(name)->spec);

    std::vector<tools::ToolSpec> mcp_specs;
    try {
        mcp_specs = runtime::mcp::list_enabled_tool_specs(runtime::mcp::McpConfigStore::create(root));
    } catch (const Error&) {
        // Broken MCP settings only hide their section; the rest of the listing still stands.
    }
    if (!mcp_specs.empty()) {
        out += "MCP tools:\n";
        for (const auto& spec : mcp_specs) {
            append_tool(out, spec);
            std::string schema;
            try {
                // A schema that fails to serialise is shown as "{}", so one tool cannot stop the
                // listing.
                schema = platform::json::dump(spec.parameters);
            } catch (const std::exception&) {
                schema = "{}";
            }
            out += fmt::format("    Input schema: {}\n", schema);
        }
    }

    std::vector<PluginResolvedEntry> entries;
    try {
        entries = PluginConfigStore::create(root).list_entries();
    } catch (const Error& e) {
        // Unlike the MCP section, a plugin configuration error fails the command, but the built-in
        // and MCP sections already in out are still printed first.
        throw PartialOutput(std::move(out), e);
    }
    if (!entries.empty()) {
        out += "Configured plugins:\n";
        for (const auto& e : entries) {
            // A blank or all-space version is shown as "latest".
            const bool blank = platform::text::trim(e.entry.version).empty();
            out += fmt::format("  {} {} | {} [{}]\n", e.entry.name, blank ? std::string_view("latest") : e.entry.version,
                               e.entry.enabled ? "enabled" : "disabled", scope_word(e.scope));
        }
    }
    return out;
}

}  // namespace

std::string show_default() {
    return "Plugin commands:\n"
           "  zovane plugin list - List available tools\n"
           "  zovane plugin install <name> [--global|-g]\n"
           "  zovane plugin remove <name> [--global|-g]\n"
           "  zovane plugin enable <name> [--global|-g]\n"
           "  zovane plugin disable <name> [--global|-g]\n";
}

bool is_global(const std::vector<std::string>& words) {
    for (const auto& w : words)
        if (w == "--global" || w == "-g") return true;
    return false;
}

std::string render_plugin(const std::filesystem::path& root, const std::vector<std::string>& words) {
    if (words.empty()) return show_default();
    const std::string& sub = words.front();
    if (sub == "list" || sub == "ls") return render_listing(root);

    const bool remove = sub == "remove" || sub == "rm";
    // Unknown subcommands are answered with text, not an error, and nothing is read or written.
    if (sub != "install" && !remove && sub != "enable" && sub != "disable")
        return fmt::format("Unknown plugin command: {}\nAvailable: list, install, remove, enable, disable\n", sub);
    const std::string_view shown = remove ? "remove" : std::string_view(sub);
    if (words.size() < 2) return fmt::format("Usage: zovane plugin {} <name> [--global|-g]\n", shown);

    const std::string& name = words[1];
    // Scope flags are looked for only after the name, so in "install -g" the "-g" is taken as the
    // name.
    const PluginScope scope = is_global({words.begin() + 2, words.end()}) ? PluginScope::User : PluginScope::Project;
    const PluginConfigStore store = PluginConfigStore::create(root);
    if (sub == "install") {
        // Install always writes version "latest" and enabled, as an upsert into the chosen scope.
        store.upsert(PluginEntry{name, "latest", true}, scope);
        return fmt::format("Installed plugin {} to {} [{}]\n", name, store.path_of(scope).string(), scope_word(scope));
    }
    if (remove) {
        store.remove(name, scope);
        return fmt::format("Removed plugin {} [{}]\n", name, scope_word(scope));
    }
    const bool enable = sub == "enable";
    store.set_enabled(name, enable, scope);
    return fmt::format("{} plugin {} [{}]\n", enable ? "Enabled" : "Disabled", name, scope_word(scope));
}

void run(const std::vector<std::string>& words) {
    // Renders for the current directory; print_rendered adds no line break, and every reply above
    // already ends with one.
    print_rendered([&] { return render_plugin(".", words); });
}

}  // namespace zovane::cli::cmd::plugin

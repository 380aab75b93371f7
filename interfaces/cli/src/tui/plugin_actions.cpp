/*
 * Handles the /plugin, /skills and /mcps command lines and the Enter key of the skill and MCP
 * selectors. A plugin change reads the chosen scope's plugins.json, edits its "plugins" array in
 * memory, and atomically writes back a new object that holds only that array. Skills and MCP
 * servers go through registries rooted at the process's current directory. A bare show, run or
 * remove stores a pending action and opens a selector, and the confirm function later takes that
 * action out with std::exchange. Read, parse, store and write failures are caught and posted to
 * the transcript instead of being thrown to the caller.
 */
#include "tui/plugin_actions.hpp"

#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "fs.hpp"
#include "json/tree.hpp"
#include "mcp/store.hpp"
#include "skills/skills.hpp"
#include "stores/plugin_config.hpp"
#include "text.hpp"
#include "tui/formatting.hpp"
#include "cmd/words.hpp"
#include "tui/message_ops.hpp"
#include "tui/send_actions.hpp"

namespace zovane::cli::tui {

namespace text = platform::text;
namespace rskills = runtime::skills;
namespace rmcp = runtime::mcp;

namespace {

// The plugins.json document of one scope, read for a change: nothing (the failure posted) when
// it cannot be read or parsed.
std::optional<nlohmann::json> read_plugin_document(App& app, const stdfs::path& path) {
    // Reading and parsing sit in separate try blocks so that the posted error tells a read failure
    // apart from a parse failure.
    std::string content;
    try {
        content = platform::fs::read_file(path);
    } catch (const std::exception& e) {
        push_error_message(app, fmt::format("读取配置失败: {}", e.what()));
        return std::nullopt;
    }
    try {
        return platform::json::parse_tree(content);
    } catch (const std::exception& e) {
        push_error_message(app, fmt::format("解析配置失败: {}", e.what()));
        return std::nullopt;
    }
}

// The written document is a new object whose only key is "plugins", so other top-level keys of the
// file read earlier are not carried over. On failure the caller's prefix is joined directly to the
// exception text and false is returned.
bool write_plugin_document(App& app, const stdfs::path& path, nlohmann::json plugins, std::string_view failure) {
    nlohmann::json doc = nlohmann::json::object();
    doc["plugins"] = std::move(plugins);
    try {
        platform::fs::write_atomic(path, platform::json::dump(doc));
    } catch (const std::exception& e) {
        push_error_message(app, fmt::format("{}{}", failure, e.what()));
        return false;
    }
    return true;
}

// Matches only an object whose "name" is a string equal to name. Non-object entries and entries
// with a missing or non-string name never match, so malformed entries are skipped instead of
// throwing on access.
bool names(const nlohmann::json& entry, std::string_view name) {
    if (!entry.is_object()) return false;
    const auto it = entry.find("name");
    return it != entry.end() && it->is_string() && it->get<std::string>() == name;
}

// Lists the entries of both scopes. Each line shows the name, [on] or [off], the version ("latest"
// when it is blank after trimming) and the scope. For example, an entry named x that is disabled,
// has version " " and comes from the user scope prints "- x [off] latest [user]".
void list_plugins(App& app) {
    std::vector<PluginResolvedEntry> entries;
    try {
        entries = PluginConfigStore::create(app.workspace).list_entries();
    } catch (const std::exception& e) {
        push_error_message(app, fmt::format("读取插件配置失败: {}", e.what()));
        return;
    }
    if (entries.empty()) {
        push_system_message(app, "当前没有安装任何插件。\n\n可用内置功能:\n- Skills: /skills list\n- MCP: /mcps list\n\n安装插件: /plugin install <name>");
        return;
    }
    std::vector<std::string> lines;
    for (const auto& e : entries)
        lines.push_back(fmt::format("- {} {} {} [{}]", e.entry.name, e.entry.enabled ? "[on]" : "[off]",
                                    text::trim(e.entry.version).empty() ? std::string("latest") : e.entry.version,
                                    e.scope == PluginScope::User ? "user" : "project"));
    push_system_message(app, fmt::format("已安装插件:\n{}\n\n管理命令:\n/plugin enable|disable <name>", fmt::join(lines, "\n")));
}

void install_plugin(App& app, const stdfs::path& path, std::string_view name) {
    std::error_code ec;
    // The error_code overload reports a failure to create the directory as a message and does not
    // throw.
    stdfs::create_directories(path.parent_path(), ec);
    if (ec) {
        push_error_message(app, fmt::format("创建配置目录失败: {}", ec.message()));
        return;
    }
    // Starts from an empty list when the file is absent, or when its "plugins" is missing or not
    // an array, so the first install can create the file.
    nlohmann::json plugins = nlohmann::json::array();
    if (stdfs::exists(path, ec)) {
        auto doc = read_plugin_document(app, path);
        if (!doc) return;
        if (doc->is_object() && doc->contains("plugins") && (*doc)["plugins"].is_array()) plugins = (*doc)["plugins"];
    }
    // A name that is already listed leaves the file untouched, so installing twice never adds a
    // duplicate entry.
    for (const auto& entry : plugins)
        if (names(entry, name)) {
            push_system_message(app, fmt::format("插件 {} 已存在。", name));
            return;
        }
    // A new entry is always enabled, pinned to "latest", and stamped with the install minute.
    plugins.push_back({{"name", std::string(name)}, {"version", "latest"}, {"enabled", true}, {"installed_at", minute_stamp()}});
    if (write_plugin_document(app, path, std::move(plugins), "保存插件配置失败: "))
        push_success_message(app, fmt::format("插件 {} 已安装", name));
}

// remove, enable and disable: the scope's file must exist and hold a "plugins" list.
void change_plugin(App& app, const stdfs::path& path, std::string_view sub, std::string_view name) {
    // Used for remove, enable and disable. The file must already exist, and a document without a
    // "plugins" array ends the call with no write.
    std::error_code ec;
    if (!stdfs::exists(path, ec)) {
        push_system_message(app, "插件配置不存在。");
        return;
    }
    auto doc = read_plugin_document(app, path);
    if (!doc) return;
    if (!doc->is_object() || !doc->contains("plugins") || !(*doc)["plugins"].is_array()) return;
    nlohmann::json plugins = (*doc)["plugins"];
    bool matched = false;
    // Remove rebuilds the array from the entries that do not match, so every entry with that name
    // is dropped, not just the first one.
    if (sub == "remove") {
        nlohmann::json kept = nlohmann::json::array();
        for (auto& entry : plugins) {
            if (names(entry, name)) matched = true;
            else kept.push_back(std::move(entry));
        }
        plugins = std::move(kept);
    } else {
        // Any sub other than remove sets the flag on every matching entry. Only "enable" sets it
        // to true.
        for (auto& entry : plugins)
            if (names(entry, name)) {
                entry["enabled"] = sub == "enable";
                matched = true;
            }
    }
    // When no entry matched, nothing is written and the file keeps its previous contents.
    if (!matched) {
        push_system_message(app, fmt::format("插件 {} 不存在。", name));
        return;
    }
    if (!write_plugin_document(app, path, std::move(plugins), "保存配置失败: ")) return;
    if (sub == "remove") push_success_message(app, fmt::format("插件 {} 已卸载", name));
    else push_success_message(app, fmt::format("插件 {} 已{}", name, sub == "enable" ? "启用" : "禁用"));
}

std::string skill_label(const rskills::SkillSpec& s) {
    return fmt::format("{} [{}]", s.description, rskills::to_text(s.source));
}

// Lists every skill, fills the selector rows with the name and a "description [source]" label,
// puts the selection on the first row, and switches to the skill picker. The action is stored
// before the empty check.
void open_skill_selector(App& app, std::string_view action) {
    std::vector<rskills::SkillSpec> skills;
    try {
        skills = rskills::SkillRegistry::create(".").list();
    } catch (const std::exception& e) {
        push_error_message(app, fmt::format("读取 skills 失败: {}", e.what()));
        return;
    }
    app.pending_skill_action = std::string(action);
    if (skills.empty()) {
        push_system_message(app, "当前没有可用 skills");
        return;
    }
    app.skill_items.clear();
    for (const auto& s : skills) app.skill_items.push_back({s.name, skill_label(s)});
    app.skill_selected = 0;
    app.ui_mode = mode::skill_picker;
}

void remove_skill(App& app, std::string_view name) {
    try {
        rskills::SkillRegistry::create(".").remove_project_skill(name);
    } catch (const std::exception& e) {
        push_error_message(app, fmt::format("删除 skill 失败: {}", e.what()));
        return;
    }
    push_success_message(app, fmt::format("Skill {} 已删除", name));
}

void remove_mcp(App& app, std::string_view name, std::string_view failure) {
    try {
        rmcp::McpConfigStore::create(".").remove(name, rmcp::McpConfigSource::Project);
    } catch (const std::exception& e) {
        push_error_message(app, fmt::format("{}{}", failure, e.what()));
        return;
    }
    push_success_message(app, fmt::format("MCP 服务 {} 已删除", name));
}

}  // namespace

// words[0] is the command itself, words[1] the sub and words[2] the name. For example, "/plugin
// install foo -g" gives sub install, name foo and the user scope. "/plugin -g install foo" makes
// "-g" the sub and gets the usage line.
void plugin_command(App& app, std::string_view line) {
    const auto words = text::split_whitespace(line);
    bool global = false;
    // Every word is scanned, so the scope flag counts wherever it appears after the command.
    for (const auto w : words) global = global || w == "--global" || w == "-g";
    const std::string_view sub = words.size() < 2 ? std::string_view("list") : words[1];
    if (sub == "list") {
        list_plugins(app);
        return;
    }
    if (sub != "install" && sub != "remove" && sub != "enable" && sub != "disable") {
        push_system_message(app, "用法: /plugin list|install|remove|enable|disable [--global|-g]");
        return;
    }
    // The four writing subs need a name as the third word. The install usage line also accepts a
    // URL form.
    if (words.size() < 3) {
        push_system_message(app, sub == "install" ? std::string("用法: /plugin install <name|url> [--global|-g]")
                                                  : fmt::format("用法: /plugin {} <name> [--global|-g]", sub));
        return;
    }
    const auto store = PluginConfigStore::create(app.workspace);
    // The global flag chooses the user-scope file; without it the project-scope file of the
    // workspace is used.
    const stdfs::path path = store.path_of(global ? PluginScope::User : PluginScope::Project);
    if (sub == "install") install_plugin(app, path, words[2]);
    else change_plugin(app, path, sub, words[2]);
}

// With no sub it defaults to list. One registry is created up front and shared by every branch.
void skills_command(App& app, std::string_view line) {
    const auto words = text::split_whitespace(line);
    const std::string_view sub = words.size() < 2 ? std::string_view("list") : words[1];
    const auto registry = rskills::SkillRegistry::create(".");
    if (sub == "list") {
        std::vector<rskills::SkillSpec> skills;
        try {
            skills = registry.list();
        } catch (const std::exception& e) {
            push_error_message(app, fmt::format("读取 skills 失败: {}", e.what()));
            return;
        }
        if (skills.empty()) {
            push_system_message(app, "当前没有可用 skills");
            return;
        }
        std::vector<std::string> lines;
        for (const auto& s : skills)
            lines.push_back(fmt::format("- {} [{}]\n  {}", s.name, rskills::to_text(s.source), s.description));
        push_system_message(app, fmt::format("可用 Skills:\n{}", fmt::join(lines, "\n")));
        return;
    }
    // Show, run or remove with exactly two words opens the selector. With a third word they act on
    // that name directly.
    if ((sub == "show" || sub == "run" || sub == "remove") && words.size() == 2) {
        open_skill_selector(app, sub);
        return;
    }
    if (sub == "show") {
        try {
            const auto s = registry.get(words[2]);
            push_system_message(app, fmt::format("Skill {} [{}]\n{}\n\n{}", s.name, rskills::to_text(s.source),
                                                 s.description, s.prompt));
        } catch (const std::exception& e) {
            push_error_message(app, fmt::format("读取 skill 失败: {}", e.what()));
        }
    } else if (sub == "run") {
        try {
            // Words from the fourth one onward are joined as the skill's arguments. The rendered
            // prompt is posted as a system message.
            push_system_message(app, registry.render_prompt(words[2], cmd::join_words_from(words, 3), "."));
        } catch (const std::exception& e) {
            push_error_message(app, fmt::format("运行 skill 失败: {}", e.what()));
        }
    } else if (sub == "add") {
        // Add needs at least five words. The description is the single fourth word and the prompt
        // is everything after it. For example, "/skills add fmt Format run the formatter" saves
        // name fmt, description Format and prompt "run the formatter".
        if (words.size() < 5) {
            push_system_message(app, "用法: /skills add <name> <description> <prompt>");
            return;
        }
        try {
            const stdfs::path written = registry.save_project_skill(words[2], words[3], cmd::join_words_from(words, 4));
            push_success_message(app, fmt::format("Skill 已保存到 {}", written.string()));
        } catch (const std::exception& e) {
            push_error_message(app, fmt::format("保存 skill 失败: {}", e.what()));
        }
    } else if (sub == "remove") {
        remove_skill(app, words[2]);
    } else {
        push_system_message(app, "用法: /skills list|show|run|add|remove");
    }
}

// The selection is bounds-checked, and the name is copied before the rows are cleared. The
// exchange empties the pending action so a later selector starts without it.
void confirm_skill_selection(App& app) {
    if (app.skill_selected >= app.skill_items.size()) return;
    const std::string name = app.skill_items[app.skill_selected].name;
    const std::optional<std::string> action = std::exchange(app.pending_skill_action, std::nullopt);
    app.ui_mode = mode::normal;
    app.skill_items.clear();
    app.skill_selected = 0;
    // Run pre-fills the input so the user can add arguments, and remove deletes at once. Any other
    // action, including none, sends "/skills show <name>" through send_message, so it goes back
    // through local command handling.
    if (action == "run") {
        app.input = fmt::format("/skills run {}", name);
        push_system_message(app, fmt::format("已选择 skill: {}，请输入参数后回车执行", name));
    } else if (action == "remove") {
        remove_skill(app, name);
    } else {
        app.input = fmt::format("/skills show {}", name);
        send_message(app);
    }
}

// No sub, or list, opens the selector without a pending action, so confirming a row only shows its
// details.
void mcp_command(App& app, std::string_view line) {
    const auto words = text::split_whitespace(line);
    if (words.size() < 2 || words[1] == "list") {
        open_mcp_selector(app);
        return;
    }
    const std::string_view sub = words[1];
    // Show or remove with no name stores the action and opens the selector for the user to pick a
    // server.
    if ((sub == "show" || sub == "remove") && words.size() == 2) {
        app.pending_mcp_action = std::string(sub);
        open_mcp_selector(app);
    } else if (sub == "show") {
        try {
            const auto server = rmcp::McpConfigStore::create(".").get(words[2]);
            push_system_message(app, fmt::format("Name: {}\nType: {}\nEnabled: {}\nURL: {}", words[2], server.type,
                                                 server.enabled ? "true" : "false", server.url));
        } catch (const std::exception& e) {
            push_error_message(app, fmt::format("读取 MCP 服务失败: {}", e.what()));
        }
    } else if (sub == "remove") {
        remove_mcp(app, words[2], "删除 MCP 服务失败: ");
    } else {
        push_system_message(app, "用法: /mcps list|show|remove");
    }
}

// Each row's label is "url [source]" and the row keeps the enabled flag. The selection resets to
// the first row before the mode switches to the MCP picker.
void open_mcp_selector(App& app) {
    std::vector<rmcp::McpServerEntry> entries;
    try {
        entries = rmcp::McpConfigStore::create(".").list_entries();
    } catch (const std::exception& e) {
        push_error_message(app, fmt::format("读取 MCP 配置失败: {}", e.what()));
        return;
    }
    if (entries.empty()) {
        push_system_message(app, "当前没有配置 MCP 服务");
        return;
    }
    app.mcp_items.clear();
    for (const auto& e : entries)
        app.mcp_items.push_back({e.name, fmt::format("{} [{}]", e.config.url, rmcp::to_text(e.source)), e.config.enabled});
    app.mcp_selected = 0;
    app.ui_mode = mode::mcp_picker;
}

// The item is copied before the rows are cleared. Only a pending "remove" deletes; anything else
// posts the name, the label (URL plus source) and the status.
void confirm_mcp_selection(App& app) {
    if (app.mcp_selected >= app.mcp_items.size()) return;
    const McpItem item = app.mcp_items[app.mcp_selected];
    const std::optional<std::string> action = std::exchange(app.pending_mcp_action, std::nullopt);
    app.ui_mode = mode::normal;
    app.mcp_items.clear();
    app.mcp_selected = 0;
    if (action == "remove") remove_mcp(app, item.name, "删除失败: ");
    else push_system_message(app, fmt::format("MCP 服务: {}\nURL: {}\n状态: {}", item.name, item.label, item.enabled ? "启用" : "禁用"));
}

}  // namespace zovane::cli::tui

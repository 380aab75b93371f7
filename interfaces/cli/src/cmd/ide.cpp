/*
 * Renders the `ide` command. It loads the project's server config once, then dispatches on the
 * first word to the status view, one of three IDE guides, or the `config` subcommands. Every view
 * reads host and port from that same IdeServerConfig. `config set` edits a copy of it, saves it
 * whole and renders the result from the edited copy, not from a reload.
 */
#include "cmd/ide.hpp"

#include <iostream>
#include <span>

#include <fmt/format.h>

#include "cmd/words.hpp"
#include "error.hpp"
#include "settings/config.hpp"
#include "text.hpp"

namespace zovane::cli::cmd::ide {

namespace settings = runtime::settings;

namespace {

// The file name comes from the typed settings and is converted lossily so any path formats.
std::string server_path(const std::filesystem::path& root) {
    return platform::text::lossy_utf8(settings::ZoVaneConfig::create(root).project_server_config().string());
}

// Only the title and step three differ between IDEs; the serve commands and ports are shared.
std::string guide(std::string_view title, std::string_view step3, const IdeServerConfig& c) {
    return fmt::format(
        "{} 接入说明\n1. 启动 ACP 服务: zovane acp serve --host {} --port {}\n2. 启动 LSP 服务: zovane lsp serve --tcp "
        "--host {} --port {}\n3. {}\n4. 当前项目配置可用 /ide config show 查看",
        title, c.acp.host, c.acp.port, c.lsp.host, c.lsp.port, step3);
}

std::string status_view(const std::filesystem::path& root, const IdeServerConfig& c) {
    return fmt::format(
        "IDE 集成状态\n配置文件: {}\nACP: {}:{}\nLSP: {}:{}\n推荐命令:\n- /ide vscode\n- /ide cursor\n- /ide "
        "jetbrains\n- /ide config show",
        server_path(root), c.acp.host, c.acp.port, c.lsp.host, c.lsp.port);
}

// The config arrives by value, so edits touch only this copy; nothing is saved until every word
// has parsed.
std::string config_set(const std::filesystem::path& root, IdeServerConfig config, std::span<const std::string> words) {
    if (words.empty()) throw platform::Error("用法: /ide config set acp|lsp --host HOST --port PORT");
    const std::string& target = words[0];
    if (target != "acp" && target != "lsp") throw platform::Error("set 目标仅支持 acp 或 lsp");
    settings::ProtocolServerConfig& block = target == "acp" ? config.acp : config.lsp;
    for (std::size_t i = 1; i < words.size(); i += 2) {
        const std::string& option = words[i];
        const bool host = option == "--host";
        if (!host && option != "--port") throw platform::Error::format("未知参数: {}", option);
        // A trailing option with no value throws before anything is written.
        if (i + 1 >= words.size()) throw platform::Error::format("缺少 {} 参数值", option);
        const std::string& value = words[i + 1];
        if (host) {
            block.host = value;
        } else {
            // The parse is bounded at 65535, the uint16 maximum, so the narrowing cast below
            // cannot wrap.
            auto port = platform::text::parse_unsigned_word(value, 65535);
            if (!port) throw platform::Error("端口必须是数字");
            block.port = static_cast<std::uint16_t>(*port);
        }
    }
    // The whole config, both servers included, is written back.
    settings::IdeServerConfigStore::create(root).save(config);
    return render_config_status(root, config);
}

}  // namespace

std::string render_cursor(const IdeServerConfig& config) {
    return guide("Cursor", "在 Cursor 的外部工具或 MCP/LSP 集成配置中填写地址", config);
}

std::string render_config_status(const std::filesystem::path& root, const IdeServerConfig& c) {
    return fmt::format(
        "IDE 集成配置\n配置文件: {}\nACP: {}:{}\nLSP: {}:{}\n命令:\n- zovane acp serve --host {} --port {}\n- zovane lsp "
        "serve --tcp --host {} --port {}",
        server_path(root), c.acp.host, c.acp.port, c.lsp.host, c.lsp.port, c.acp.host, c.acp.port, c.lsp.host,
        c.lsp.port);
}

std::string render_ide(const std::filesystem::path& root, const std::vector<std::string>& words) {
    // Loaded before dispatch, so a server.json that does not read throws even for the guide views.
    const IdeServerConfig config = settings::IdeServerConfigStore::create(root).load();
    const std::string_view first = word_at(words, 0);
    if (words.empty() || first == "status") return status_view(root, config);
    if (first == "vscode") return guide("VS Code", "在 VS Code 扩展或外部工具配置中填入对应地址", config);
    if (first == "cursor") return render_cursor(config);
    if (first == "jetbrains")
        return guide("JetBrains", "在 IntelliJ IDEA / WebStorm 插件或外部工具配置中填写地址", config);
    if (first == "config") {
        const std::string_view second = word_at(words, 1);
        // `config` alone, `config show` and `config status` all give the same view.
        if (words.size() < 2 || second == "show" || second == "status") return render_config_status(root, config);
        if (second == "path") return server_path(root);
        // The subspan drops "config set", leaving the target as the first word.
        if (second == "set") return config_set(root, config, std::span<const std::string>(words).subspan(2));
        // Unknown subcommands return the usage text as the reply rather than throwing.
        return "用法: /ide config [show|path|set acp|lsp --host HOST --port PORT]";
    }
    return "用法: /ide [status|vscode|cursor|jetbrains|config show|path|set acp|lsp --host HOST --port PORT]";
}

// Always works on the current directory.
void run(std::vector<std::string> words) { std::cout << render_ide(".", words) << '\n'; }

}  // namespace zovane::cli::cmd::ide

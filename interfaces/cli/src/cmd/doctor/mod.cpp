/*
 * Builds the `doctor` report for a workspace. It first gathers the current provider, the effective
 * and project-level typed config, whether any wiki memory file exists, the plugin counts and the
 * full status view. It then lays these out as check lines, followed by advice lines chosen from
 * whatever is missing. run first tries to add the default MCP entry in the current directory and
 * then prints the report for ".".
 */
#include "cmd/doctor/mod.hpp"

#include <exception>
#include <iostream>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "cmd/status/default_mcp.hpp"
#include "cmd/status/mod.hpp"
#include "stores/plugin_config.hpp"
#include "stores/provider_config.hpp"
#include "text.hpp"

namespace zovane::cli::cmd::doctor {

namespace {

// The conversion is lossy, so a path with bytes that are not UTF-8 still formats instead of
// failing.
std::string shown(const std::filesystem::path& path) { return platform::text::lossy_utf8(path.string()); }

bool memory_present(const std::filesystem::path& root) {
    // Memory counts as present as soon as any one of the four wiki files exists under the root.
    for (const char* name : {"memory.md", "preferences.md", "workflows.md", "decisions.md"}) {
        // The error_code overload makes an unreadable path count as absent instead of throwing.
        std::error_code ec;
        if (std::filesystem::exists(root / ".zovane/wiki" / name, ec)) return true;
    }
    return false;
}

}  // namespace

std::string display_value(std::string_view text) {
    // Used for the output style, so a blank effective value or a missing project record both show
    // as "default".
    return is_blank(text) ? std::string("default") : std::string(text);
}

std::pair<std::size_t, std::size_t> plugin_status(const std::filesystem::path& root) {
    std::pair<std::size_t, std::size_t> counts{0, 0};
    // Each entry bumps the first count when enabled and the second otherwise; for example, three
    // entries with two enabled give {2, 1}.
    for (const auto& e : PluginConfigStore::create(root).list_entries()) ++(e.entry.enabled ? counts.first : counts.second);
    return counts;
}

std::string render_doctor(const std::filesystem::path& root) {
    // Every store is read before any text is built, so a store error thrown here ends the command
    // without partial output.
    const auto provider = ProviderConfigStore::create(root).load_current();
    const ZoVaneConfigStore store = ZoVaneConfigStore::create(root);
    const ZoVaneConfig effective = store.load_effective();
    // The project-only record is optional; when it is absent, its output style is treated as
    // empty.
    const auto project = store.load();
    const bool memory = memory_present(root);
    const auto [enabled, disabled] = plugin_status(root);
    const std::string status_text = status::render_status(root);

    const bool has_model = !is_blank(effective.model);
    const std::size_t overrides = effective.model_routing.overrides.size();
    const std::string wiki = shown(root / ".zovane/wiki");
    std::vector<std::string> lines{
        "ZoVane Doctor",
        fmt::format("工作目录: {}", shown(root)),
        "",
        "检查项: ",
        fmt::format("- Provider: {}",
                    provider ? fmt::format("{} | model {}", provider->name, provider->config.model) : "未配置"),
        fmt::format("- 默认模型: {}", has_model ? effective.model : "未设置"),
        fmt::format("- 路由覆盖: {} 条", overrides),
        fmt::format("- 输出风格: 生效 {} | 项目覆盖 {}", display_value(effective.outstyle),
                    display_value(project ? project->outstyle : "")),
        fmt::format("- 项目记忆: {}", memory ? fmt::format("存在 | {}", wiki) : fmt::format("缺失 | {}", wiki)),
        fmt::format("- 插件: {} 个启用，{} 个关闭", enabled, disabled),
        "",
        "MCP 与插件状态: ",
        status_text,
        "",
        "建议: ",
    };
    if (!provider) lines.emplace_back("- 先运行 /login 或 zovane init 配置 Provider。");
    if (!has_model) lines.emplace_back("- 运行 /models 选择默认模型。");
    if (is_blank(effective.outstyle)) lines.emplace_back("- 运行 /outstyle concise|explain|teach 设置默认回答风格。");
    // Routing advice appears only once a provider exists and the effective config has no
    // overrides.
    if (provider && overrides == 0)
        lines.emplace_back(
            "- 如需按技术栈或界面类型固定优先模型，可在 .zovane/config.json 中配置 model_routing.overrides。");
    if (!memory)
        lines.emplace_back(
            "- 运行 /memory show 初始化项目级 wiki 记忆文件，或使用 /memory append --type "
            "preference|workflow|decision 追加分类记忆。");
    // This line appears only when there are no plugin entries at all; disabled entries are enough
    // to suppress it.
    if (enabled == 0 && disabled == 0) lines.emplace_back("- 当前没有插件配置，按需使用 /plugin 或 /skills。");
    // The "ready" line needs a provider, a model and memory; the output style and plugins do not
    // affect it.
    if (provider && has_model && memory) lines.emplace_back("- 基础配置完整，可以直接开始任务。");
    // Lines are joined without a trailing newline, which run adds when printing.
    return fmt::format("{}", fmt::join(lines, "\n"));
}

void run() {
    try {
        // Failure to add the default MCP entry is deliberately swallowed so the report still
        // prints.
        status::ensure_default_context7(".");
    } catch (const std::exception&) {
        // The check goes on without the default entry; the status part shows what is there.
    }
    std::cout << render_doctor(".") << '\n';
}

}  // namespace zovane::cli::cmd::doctor

/*
 * Builds the text shown at shutdown and the label of the model in use, and reads or flips the
 * thinking flag of the current model through the config store. The flag is read afresh from the
 * stored provider spec each time, so a toggle changes a copy of that spec and writes it back:
 * merged into an existing project config file, or as a new file holding only that provider.
 */
#include "tui/session_stats.hpp"

#include <fmt/format.h>

#include <chrono>

#include "error.hpp"
#include "fs.hpp"
#include "tui/formatting.hpp"
#include "tui/message_ops.hpp"

namespace zovane::cli::tui {

std::string shutdown_summary(const App& app) {
    const auto active = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - app.session_started_at);
    // A negative span, which happens when the system clock has been set back since start-up, is
    // shown as zero active time.
    const std::uint64_t active_ms = active.count() > 0 ? static_cast<std::uint64_t>(active.count()) : 0;
    return fmt::format(
        "zovane 已经关闭。再见！\n性能：\n    总耗时：{}\n    zovane 活动时间：{}\n    api时间：{}\n    工具时间：{}",
        duration_text(app.total_duration_ms), duration_text(active_ms), duration_text(app.api_duration_ms),
        duration_text(app.tool_duration_ms));
}

std::string current_model_name(const App& app) {
    if (!app.current_provider) return "内置执行";
    return fmt::format("{}:{}", app.current_provider->name, app.current_provider->config.model);
}

bool current_thinking_enabled(const App& app) {
    if (!app.current_provider) return false;
    try {
        // Reading the provider spec can throw; any exception, a missing provider and a missing
        // model rule all give false.
        const auto spec = app.config_store.provider(app.current_provider->name);
        if (!spec) return false;
        const auto rule = spec->models.find(app.current_provider->config.model);
        return rule != spec->models.end() && rule->second.thinking;
    } catch (const std::exception&) {
        return false;
    }
}

void toggle_thinking_feature(App& app) {
    if (!app.current_provider) {
        push_system_message(app, "当前没有可切换的 provider。先使用 /login 或 /connect 配置模型。");
        return;
    }
    // The old value is read before the spec is copied, and the new flag is its inverse.
    const bool current = current_thinking_enabled(app);
    const std::string& name = app.current_provider->name;
    const std::string& model = app.current_provider->config.model;
    std::optional<ProviderSpec> spec;
    try {
        spec = app.config_store.provider(name);
    } catch (const std::exception&) {
        spec.reset();
    }
    if (!spec) {
        push_error_message(app, "读取当前 provider 配置失败，无法切换思考功能。");
        return;
    }
    // A model that has no rule yet gets a fresh one named after it, with every other field at its
    // default; an existing rule keeps all of its other fields.
    auto [rule, inserted] = spec->models.try_emplace(model);
    if (inserted) rule->second.name = model;
    rule->second.thinking = !current;
    try {
        const stdfs::path& project = app.config_store.project_path();
        // The project file's presence is tested by reading it; when it exists, only this
        // provider's entry is merged into it.
        if (platform::fs::read_file_if_exists(project)) {
            app.config_store.upsert_provider(name, *spec);
        } else {
            // Without a project file only this one entry goes in: a copy of the whole built-in
            // table would hide the user's own entries of those names.
            ZoVaneConfig config = ZoVaneConfigStore::default_config();
            config.provider.clear();
            config.provider.emplace(name, *spec);
            ZoVaneConfigStore::save_to_path(project, config);
        }
    } catch (const std::exception& e) {
        push_error_message(app, fmt::format("切换思考功能失败: {}", e.what()));
        return;
    }
    // The message is worded from the old value: a flag that was on is reported as switched off.
    push_system_message(app, fmt::format("已{}，当前模型: {}", current ? "关闭思考功能" : "开启思考功能", model));
}

}  // namespace zovane::cli::tui

/*
 * Backs /config. With arguments it posts the rendered settings text; without them it loads the
 * rows and opens the settings list. reload_config_items builds one ConfigEntry per known item from
 * the effective config and from the one scope chosen by config_scope_project. Enter on a row
 * routes by the item's kind: choices open the picker, numbers open the input, and anything else is
 * a switch flipped at once. Every successful write reloads the rows, and a failing reload never
 * hides the success reply.
 */
#include "tui/config_actions.hpp"

#include <array>

#include <fmt/format.h>

#include "cmd/config/mod.hpp"
#include "text.hpp"
#include "tui/message_ops.hpp"
#include "tui/picker_actions.hpp"

namespace zovane::cli::tui {

namespace text = platform::text;
namespace config = cmd::config;

namespace {

std::string_view group_label(std::uint8_t group) {
    static constexpr std::array<std::string_view, 5> labels{"通用", "上下文", "执行", "编辑器", "更新"};
    // A group number past the five labels falls back to the first.
    return group < labels.size() ? labels[group] : labels[0];
}

config::ConfigScope shown_scope(const App& app) {
    return app.config_scope_project ? config::ConfigScope::Project : config::ConfigScope::User;
}

std::string effective_raw(const App& app, std::string_view key) {
    try {
        // A failure, or a key with no value, gives an empty string, so the picker starts on its
        // first option and the number input starts blank.
        return config::current_raw_value(config::effective_config(app.workspace), key).value_or("");
    } catch (const std::exception&) {
        return {};
    }
}

// Stores one typed value in the shown scope: the set's reply, or nothing (failure posted).
std::optional<std::string> store_value(App& app, std::string_view key, std::string_view value) {
    try {
        return config::set_value(app.workspace, shown_scope(app), key, value);
    } catch (const std::exception& e) {
        push_error_message(app, fmt::format("更新配置失败: {}", e.what()));
        return std::nullopt;
    }
}

void reload_quietly(App& app) {
    try {
        reload_config_items(app);
    } catch (const std::exception&) {
        // The value is stored; the rows show it on the next reload.
    }
}

}  // namespace

std::string config_scope_value_text(const config::ConfigOverrides& scope, std::string_view key) {
    // The unset marker passes straight through. Otherwise only this scope is laid over a default
    // EffectiveConfig and its raw value read, falling back to the display text when there is none.
    std::string shown = config::scope_value_text(scope, key);
    if (shown == "未设置") return shown;
    // Switches show "true"/"false" here, as they are stored.
    config::EffectiveConfig only_scope;
    config::apply_overrides(only_scope, scope);
    return config::current_raw_value(only_scope, key).value_or(shown);
}

void config_command(App& app, std::string_view line) {
    const auto words = text::split_whitespace(line);
    if (words.size() >= 2) {
        std::vector<std::string> args;
        // Every word after /config goes unchanged to render_config.
        for (std::size_t i = 1; i < words.size(); ++i) args.emplace_back(words[i]);
        try {
            push_system_message(app, config::render_config(app.workspace, args));
        } catch (const std::exception& e) {
            push_error_message(app, fmt::format("读取配置失败: {}", e.what()));
        }
        return;
    }
    try {
        // A load failure leaves the UI mode as it was.
        reload_config_items(app);
    } catch (const std::exception& e) {
        push_error_message(app, fmt::format("读取配置失败: {}", e.what()));
        return;
    }
    app.ui_mode = mode::settings_list;
    app.input.clear();
    push_system_message(app, "已打开配置管理，使用上下键导航，Enter 修改，Tab 切换用户/项目级，Esc 取消。");
}

void reload_config_items(App& app) {
    const config::EffectiveConfig effective = config::effective_config(app.workspace);
    const config::ConfigOverrides scope = config::scope_config(app.workspace, shown_scope(app));
    std::vector<ConfigEntry> entries;
    for (const config::ConfigItemMeta& item : config::get_all_config_items())
        entries.push_back({std::string(item.key), std::string(item.label), std::string(item.description),
                           std::string(group_label(item.group)),
                           config::current_value_text(effective, item.key).value_or(""),
                           config_scope_value_text(scope, item.key)});
    app.config_entries = std::move(entries);
    // Clamps the selection to the new list: with 5 rows and 7 selected it becomes 4; with no rows
    // it is 0.
    if (app.config_selected >= app.config_entries.size())
        app.config_selected = app.config_entries.empty() ? 0 : app.config_entries.size() - 1;
}

void toggle_config_scope(App& app) {
    // The flag stays flipped even when the reload fails, leaving the old rows on screen beside the
    // error.
    app.config_scope_project = !app.config_scope_project;
    try {
        reload_config_items(app);
    } catch (const std::exception& e) {
        push_error_message(app, fmt::format("刷新配置失败: {}", e.what()));
    }
}

void confirm_config_entry(App& app) {
    if (app.config_selected >= app.config_entries.size()) return;
    const std::string key = app.config_entries[app.config_selected].key;
    const auto meta = config::config_item(key);
    if (!meta) return;
    app.config_editing_key = key;
    if (const auto* choice = std::get_if<config::EnumKind>(&meta->kind)) {
        const std::string raw = effective_raw(app, key);
        app.config_options.clear();
        app.config_option_selected = 0;
        for (std::size_t i = 0; i < choice->options.size(); ++i) {
            // An option with no label at its index shows its raw text.
            app.config_options.emplace_back(std::string(choice->options[i]),
                                            std::string(i < choice->labels.size() ? choice->labels[i] : choice->options[i]));
            // The current value preselects its option, and the == 0 test keeps the first match. A
            // value matching no option leaves the first row selected.
            if (choice->options[i] == raw && app.config_option_selected == 0) app.config_option_selected = i;
        }
        app.ui_mode = mode::setting_choice;
    } else if (std::holds_alternative<config::NumberKind>(meta->kind)) {
        app.input = effective_raw(app, key);
        app.ui_mode = mode::setting_number;
    } else {
        std::string raw;
        try {
            raw = config::current_raw_value(config::effective_config(app.workspace), key).value_or("");
        } catch (const std::exception& e) {
            push_error_message(app, fmt::format("更新配置失败: {}", e.what()));
            return;
        }
        // A switch flips at once: a stored "true" becomes "false", and anything else, empty
        // included, becomes "true". Unlike effective_raw, a read failure here is posted.
        const auto reply = store_value(app, key, raw == "true" ? "false" : "true");
        if (!reply) return;
        reload_quietly(app);
        push_success_message(app, *reply);
    }
}

void confirm_config_choice(App& app) {
    if (!app.config_editing_key || app.config_option_selected >= app.config_options.size()) {
        app.ui_mode = mode::settings_list;
        return;
    }
    const auto reply = store_value(app, *app.config_editing_key, app.config_options[app.config_option_selected].first);
    // A failed store leaves the picker and its state as they were, so another option can be
    // chosen.
    if (!reply) return;
    app.ui_mode = mode::settings_list;
    app.config_options.clear();
    app.config_editing_key.reset();
    reload_quietly(app);
    push_success_message(app, *reply);
}

void finish_config_number_input(App& app) {
    if (!app.config_editing_key) {
        app.ui_mode = mode::settings_list;
        return;
    }
    // Blanks around the input are trimmed before storing; on failure the typed text and number
    // mode stay.
    const auto reply = store_value(app, *app.config_editing_key, text::trim(app.input));
    if (!reply) return;
    app.input.clear();
    app.ui_mode = mode::settings_list;
    app.config_editing_key.reset();
    reload_quietly(app);
    push_success_message(app, *reply);
}

}  // namespace zovane::cli::tui

/*
 * Drives the provider and model commands of the UI: the two-step login prompt, the numbered
 * connect presets, the provider and model pickers, renaming and removal, and /profile. Slower
 * work, such as verifying a provider, loading the catalog, or switching provider or model, runs in
 * a command worker started after begin_command_busy. Each worker captures the workspace path by
 * value, opens its own stores, and returns an AsyncResult that is either a success variant or
 * Failed with a prefixed message and a WorkerKind. Quick catalog edits run inline and patch the
 * in-memory picker list to match. app.ui_mode, pending_provider_name, pending_base_url and
 * pending_connect carry state between the steps of a multi-step flow.
 */
#include "tui/provider_actions.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "agent_harness.hpp"
#include "model/config/presets.hpp"
#include "runner/attempt.hpp"
#include "text.hpp"
#include "tui/command_workers.hpp"
#include "tui/message_ops.hpp"
#include "tui/picker_actions.hpp"
#include "tui/task_runtime.hpp"

namespace zovane::cli::tui {

namespace text = platform::text;
namespace presets = kernel::model::config;

namespace {

// What a worker needs to open the two stores of the workspace.
struct StorePaths {
    stdfs::path workspace;
};

// Each call builds a new store from a path, so a worker can open its own stores from the workspace
// path it captured.
ProviderConfigStore catalog_store(const stdfs::path& workspace) { return ProviderConfigStore::create(workspace); }
ZoVaneConfigStore settings_store(const stdfs::path& workspace) { return ZoVaneConfigStore::create(workspace); }

// The message is the prefix joined directly to the exception text. The kind tags which operation
// failed for whoever handles the result.
AsyncResult failed(std::string_view prefix, const std::exception& e, WorkerKind kind) {
    return async_result::Failed{fmt::format("{}{}", prefix, e.what()), kind};
}

NamedProviderConfig from_connect(const agent_harness::ConnectResult& r) {
    return {r.provider, ProviderConfig{r.base_url, r.api_key, r.model}};
}

// A missing or unreadable catalog gives an empty list. Names come out in the order the catalog's
// providers map iterates.
std::vector<std::string> catalog_names(const stdfs::path& workspace) {
    std::vector<std::string> names;
    try {
        if (const auto catalog = catalog_store(workspace).load_catalog())
            for (const auto& [name, _] : catalog->providers) names.push_back(name);
    } catch (const std::exception&) {
        // An unreadable catalog counts as one without providers.
    }
    return names;
}

// The busy state is set before the worker starts. Every argument, the key included, is moved into
// the closure, so the caller can clear its pending fields right afterwards. Success returns
// LoginCompleted, and any exception returns Failed tagged Login with the caller's prefix.
void start_login_worker(App& app, std::string name, std::string base_url, std::string key, std::string failure) {
    begin_command_busy(app, "正在验证 provider 并拉取模型列表...");
    start_command_worker(app, [ws = app.workspace, name = std::move(name), base_url = std::move(base_url),
                               key = std::move(key), failure = std::move(failure)]() -> AsyncResult {
        try {
            const auto r = agent_harness::connect_provider(catalog_store(ws), settings_store(ws), name, base_url, key);
            return async_result::LoginCompleted{from_connect(r)};
        } catch (const std::exception& e) {
            return failed(failure, e, WorkerKind::Login);
        }
    });
}

}  // namespace

// The list's order fixes the numbers that /connect accepts, starting at 1. The first preset needs
// no key and the other four do.
std::vector<ConnectPreset> numbered_connect_presets() {
    return {
        {"ollama", std::string(presets::ollama_base_url), false},
        {"deepseek", std::string(presets::deepseek_base_url), true},
        {"mimo", std::string(presets::mimo_preset_base_url), true},
        {"longcat", std::string(presets::longcat_base_url), true},
        {"openai", std::string(presets::openai_base_url), true},
    };
}

// The input is pre-filled with the current base URL and the current provider's name is remembered,
// so entering only a URL reuses that name.
void start_login(App& app) {
    app.ui_mode = mode::login_name;
    app.pending_base_url.reset();
    app.pending_provider_name = app.current_provider ? std::optional(app.current_provider->name) : std::nullopt;
    app.input = app.current_provider ? app.current_provider->config.base_url : std::string();
    push_system_message(app, "请输入 provider 名称与 Base URL，格式为 name https://api.example.com/v1；只输入 Base URL 时会复用当前 provider 名称。输入 /providers 可切换 provider。");
}

void finish_login_name_input(App& app) {
    const std::string_view t = text::trim(app.input);
    std::string name;
    std::string base_url;
    if (const auto space = t.find(' '); space != std::string_view::npos) {
        name = std::string(text::trim(t.substr(0, space)));
        base_url = std::string(text::trim(t.substr(space + 1)));
    } else {
        base_url = std::string(t);
        name = app.pending_provider_name.value_or("default");
    }
    if (name.empty()) {
        push_system_message(app, "Provider 名称不能为空。");
        return;
    }
    if (base_url.empty()) {
        push_system_message(app, "Base URL 不能为空。");
        return;
    }
    // Name and URL are held for the key step; the mode change means the next Enter is read as the
    // API key.
    app.pending_provider_name = std::move(name);
    app.pending_base_url = std::move(base_url);
    app.input.clear();
    app.ui_mode = mode::login_key;
    push_system_message(app, "请输入 API Key，回车后会保存配置并拉取模型列表。");
}

// The key is trimmed, and an empty key keeps the key mode. The pending fields are cleared only
// after the worker has its own copies, and a missing URL is passed on as an empty string.
void finish_login_key_input(App& app) {
    const std::string key(text::trim(app.input));
    if (key.empty()) {
        push_system_message(app, "API Key 不能为空。");
        return;
    }
    start_login_worker(app, app.pending_provider_name.value_or("default"), app.pending_base_url.value_or(""), key,
                       "保存 provider 配置失败: ");
    app.pending_provider_name.reset();
    app.pending_base_url.reset();
    app.input.clear();
    app.ui_mode = mode::normal;
}

// The picker lists the providers of provider.json, the catalog that switching, renaming and
// removing act on, so that every row it shows can be used.
void open_provider_picker(App& app) {
    // A missing catalog yields an empty ProvidersLoaded rather than a failure. Only an exception
    // while loading gives Failed.
    app.input.clear();
    begin_command_busy(app, "正在加载 provider 列表...");
    start_command_worker(app, [ws = app.workspace]() -> AsyncResult {
        try {
            const auto catalog = catalog_store(ws).load_catalog();
            async_result::ProvidersLoaded r;
            if (catalog) {
                for (const auto& [name, _] : catalog->providers) r.names.push_back(name);
                r.current = catalog->current;
            }
            return r;
        } catch (const std::exception& e) {
            return failed("加载 provider 列表失败: ", e, WorkerKind::ProviderList);
        }
    });
}

// An out-of-range selection, which covers an empty list, returns to normal mode with a notice
// instead of indexing.
void confirm_provider_picker(App& app) {
    if (app.provider_selected >= app.provider_names.size()) {
        push_system_message(app, "当前没有可选 provider。");
        app.ui_mode = mode::normal;
        return;
    }
    app.ui_mode = mode::normal;
    spawn_switch_provider_task(app, app.provider_names[app.provider_selected]);
    app.input.clear();
}

// The name is captured by value because the worker outlives the caller's reference.
void spawn_switch_provider_task(App& app, const std::string& name) {
    begin_command_busy(app, fmt::format("正在切换 provider 到 {}...", name));
    start_command_worker(app, [ws = app.workspace, name]() -> AsyncResult {
        try {
            auto [n, config] = agent_harness::switch_provider(catalog_store(ws), settings_store(ws), name);
            return async_result::ProviderSwitched{{std::move(n), std::move(config)}};
        } catch (const std::exception& e) {
            return failed("切换 provider 失败: ", e, WorkerKind::ProviderSwitch);
        }
    });
}

// Remembers the selected name as the one to rename and switches the input to the rename mode with
// an empty line.
void start_provider_rename(App& app) {
    if (app.provider_selected >= app.provider_names.size()) {
        push_system_message(app, "当前没有可重命名的 provider。");
        return;
    }
    app.pending_provider_name = app.provider_names[app.provider_selected];
    app.input.clear();
    app.ui_mode = mode::provider_rename;
    push_system_message(app, fmt::format("请输入 provider {} 的新名称，回车确认，Esc 取消。", *app.pending_provider_name));
}

void finish_provider_rename(App& app) {
    if (!app.pending_provider_name) {
        push_system_message(app, "当前没有待重命名的 provider。");
        app.ui_mode = mode::normal;
        return;
    }
    const std::string new_name(text::trim(app.input));
    if (new_name.empty()) {
        push_system_message(app, "新 provider 名称不能为空。");
        return;
    }
    const std::string old_name = *app.pending_provider_name;
    // The catalog is renamed inline. On failure the pending name and input are cleared and the
    // in-memory list is left unchanged.
    try {
        catalog_store(app.workspace).rename(old_name, new_name);
    } catch (const std::exception& e) {
        push_system_message(app, fmt::format("重命名 provider 失败: {}", e.what()));
        app.pending_provider_name.reset();
        app.input.clear();
        return;
    }
    // The current provider is renamed too, so the status shown matches the catalog.
    if (app.current_provider && app.current_provider->name == old_name) app.current_provider->name = new_name;
    if (app.provider_selected < app.provider_names.size()) app.provider_names[app.provider_selected] = new_name;
    // The list is re-sorted and the selection follows the new name. For example, ["a","b","c"]
    // with "a" renamed to "z" becomes ["b","c","z"] with row 2 selected.
    std::sort(app.provider_names.begin(), app.provider_names.end());
    const auto it = std::find(app.provider_names.begin(), app.provider_names.end(), new_name);
    app.provider_selected = it == app.provider_names.end() ? 0 : static_cast<std::size_t>(it - app.provider_names.begin());
    push_system_message(app, fmt::format("Provider {} 已重命名为 {}。", old_name, new_name));
    app.ui_mode = mode::provider_picker;
    app.pending_provider_name.reset();
    app.input.clear();
}

// Removes the provider from the catalog first. Only then does it erase every equal name from the
// list and clamp the selection. With three rows and row 2 removed, two remain and row 1 is
// selected. An empty list returns to normal mode.
void remove_selected_provider(App& app) {
    if (app.provider_selected >= app.provider_names.size()) {
        push_system_message(app, "当前没有可删除的 provider。");
        return;
    }
    const std::string name = app.provider_names[app.provider_selected];
    try {
        catalog_store(app.workspace).remove(name);
    } catch (const std::exception& e) {
        push_system_message(app, fmt::format("删除 provider 失败: {}", e.what()));
        return;
    }
    std::erase(app.provider_names, name);
    if (app.provider_selected >= app.provider_names.size() && !app.provider_names.empty())
        app.provider_selected = app.provider_names.size() - 1;
    if (app.provider_names.empty()) app.ui_mode = mode::normal;
    push_system_message(app, fmt::format("Provider {} 已删除。", name));
}

// Checks synchronously that a catalog with providers exists before going busy, so a missing setup
// gets guidance at once instead of an empty picker.
void open_model_picker(App& app) {
    if (refuse_while_task_runs(app, "/models")) {
        app.input.clear();
        return;
    }
    std::optional<ProviderCatalog> catalog;
    try {
        catalog = catalog_store(app.workspace).load_catalog();
    } catch (const std::exception& e) {
        push_error_message(app, fmt::format("读取 provider 配置失败: {}", e.what()));
        app.input.clear();
        return;
    }
    if (!catalog || catalog->providers.empty()) {
        push_system_message(app, "当前还没有 provider 配置，请先输入 /login 或 /connect。");
        app.input.clear();
        return;
    }
    begin_command_busy(app, "正在加载所有 provider 的模型列表...");
    // The worker reloads the catalog and returns an empty result if it has gone. If collecting
    // options fails, the result carries no options instead of Failed. Each option is labelled
    // "provider / model".
    start_command_worker(app, [ws = app.workspace, current = app.current_provider]() -> AsyncResult {
        try {
            if (!catalog_store(ws).load_catalog()) return async_result::ModelsLoaded{};
        } catch (const std::exception& e) {
            return failed("读取 provider 目录失败: ", e, WorkerKind::ModelList);
        }
        async_result::ModelsLoaded r;
        if (current) {
            r.provider_name = current->name;
            r.model_name = current->config.model;
        }
        std::vector<agent_harness::ModelOption> options;
        try {
            options = agent_harness::collect_model_options(catalog_store(ws), settings_store(ws));
        } catch (const std::exception&) {
            // No options then.
        }
        for (auto& o : options)
            r.options.push_back({fmt::format("{} / {}", o.provider, o.model), std::move(o.provider), std::move(o.model)});
        return r;
    });
    app.input.clear();
}

void confirm_model_picker(App& app) {
    if (app.model_selected >= app.model_options.size()) {
        push_system_message(app, "当前没有可选模型。");
        app.ui_mode = mode::normal;
        return;
    }
    // The chosen option is copied before the worker is started, so the worker does not depend on
    // the picker's rows. The result carries the saved config and the model name.
    const ModelOptionEntry option = app.model_options[app.model_selected];
    app.ui_mode = mode::normal;
    begin_command_busy(app, fmt::format("正在切换到 {} / {}...", option.provider_name, option.model_name));
    start_command_worker(app, [ws = app.workspace, option]() -> AsyncResult {
        try {
            auto [_, config] =
                agent_harness::switch_model(catalog_store(ws), settings_store(ws), option.provider_name, option.model_name);
            return async_result::ModelSaved{std::move(config), option.model_name};
        } catch (const std::exception& e) {
            return failed("保存默认模型失败: ", e, WorkerKind::ModelSave);
        }
    });
    app.input.clear();
}

// Needs exactly three words. The config store's rename decides success. The catalog rename that
// follows is best effort, and its failure is ignored.
void rename_provider_command(App& app, std::string_view line) {
    const auto words = text::split_whitespace(line);
    app.input.clear();
    if (words.size() != 3) {
        push_system_message(app, "用法: /provider-rename <old> <new>");
        return;
    }
    const std::string old_name(words[1]);
    const std::string new_name(words[2]);
    try {
        app.config_store.rename_provider(old_name, new_name);
    } catch (const std::exception& e) {
        push_system_message(app, fmt::format("重命名 provider 失败: {}", e.what()));
        return;
    }
    try {
        catalog_store(app.workspace).rename(old_name, new_name);
    } catch (const std::exception&) {
        // The catalog may not hold it.
    }
    if (app.current_provider && app.current_provider->name == old_name) app.current_provider->name = new_name;
    push_system_message(app, fmt::format("Provider {} 已重命名为 {}", old_name, new_name));
}

// Needs exactly two words. Removal from the config store must succeed; removal from the catalog is
// best effort.
void remove_provider_command(App& app, std::string_view line) {
    const auto words = text::split_whitespace(line);
    app.input.clear();
    if (words.size() != 2) {
        push_system_message(app, "用法: /provider-remove <name>");
        return;
    }
    const std::string name(words[1]);
    try {
        app.config_store.remove_provider(name);
    } catch (const std::exception& e) {
        push_system_message(app, fmt::format("删除 provider 失败: {}", e.what()));
        return;
    }
    try {
        catalog_store(app.workspace).remove(name);
    } catch (const std::exception&) {
        // The catalog may not hold it.
    }
    push_system_message(app, fmt::format("Provider {} 已删除。", name));
}

void connect_provider_command(App& app, std::string_view line) {
    // The line may hold a key: it is never echoed, only parsed.
    const auto words = text::split_whitespace(line);
    // Every exit path calls done so that the input holding a possible key is cleared.
    const auto done = [&] { app.input.clear(); };
    if (words.size() < 2) {
        push_system_message(app, "用法: /connect <编号> [api_key]");
        return done();
    }
    // The number is parsed as unsigned and mapped to a 1-based index. "/connect 2 KEY" picks
    // table[1] with key "KEY", while 0 or 6 is rejected as an invalid number.
    const auto number = text::parse_unsigned_word(words[1], std::numeric_limits<std::uint64_t>::max());
    if (!number) {
        push_system_message(app, "编号必须是数字。");
        return done();
    }
    const auto table = numbered_connect_presets();
    if (*number < 1 || *number > table.size()) {
        push_system_message(app, fmt::format("无效编号: {}", *number));
        return done();
    }
    const ConnectPreset& preset = table[*number - 1];
    save_connect_provider(app, preset.name, preset.base_url, words.size() >= 3 ? std::string(words[2]) : std::string());
    done();
}

// A preset that needs a key stores its name and URL and switches to key entry. A preset without a
// key is saved at once with an empty key.
void confirm_connect_picker(App& app) {
    if (app.connect_selected >= app.connect_presets.size()) {
        push_system_message(app, "当前没有可选 provider。");
        app.ui_mode = mode::normal;
        return;
    }
    const ConnectPreset preset = app.connect_presets[app.connect_selected];
    if (preset.needs_key) {
        app.pending_connect = std::pair(preset.name, preset.base_url);
        app.ui_mode = mode::connect_key;
        push_system_message(app, fmt::format("请输入 {} 的 API Key (回车确认，Esc 取消)。", preset.name));
        app.input.clear();
        return;
    }
    app.ui_mode = mode::normal;
    save_connect_provider(app, preset.name, preset.base_url, "");
    app.input.clear();
}

void finish_connect_key_input(App& app) {
    if (!app.pending_connect) {
        push_system_message(app, "当前没有待连接的 provider。");
        app.ui_mode = mode::normal;
        return;
    }
    // The exchange clears the pending pair before saving. A trimmed empty key is still passed on,
    // and save_connect_provider decides whether it is usable.
    const auto [name, base_url] = *std::exchange(app.pending_connect, std::nullopt);
    const std::string key(text::trim(app.input));
    app.ui_mode = mode::normal;
    app.input.clear();
    save_connect_provider(app, name, base_url, key);
}

// Refused while a task runs. Usability is checked on a throwaway config with no model, and only a
// usable one starts the login worker.
void save_connect_provider(App& app, const std::string& name, const std::string& base_url, const std::string& api_key) {
    if (refuse_while_task_runs(app, "/connect")) return;
    if (!runner::provider_is_usable(ProviderConfig{base_url, api_key, ""}.to_model_provider())) {
        push_system_message(app, fmt::format("保存 provider 失败: {} 需要 API Key，请使用 /connect <编号> <api_key> 或在选择后输入。", name));
        return;
    }
    start_login_worker(app, name, base_url, api_key, "保存 provider 失败: ");
}

// With no sub it lists. Catalog names are printed with "*" on the current provider, and the
// current name is shown at the end.
void profile_command(App& app, std::string_view line) {
    const auto words = text::split_whitespace(line);
    const std::string_view sub = words.size() < 2 ? std::string_view("ls") : words[1];
    const std::string cur = app.current_provider ? app.current_provider->name : std::string();
    if (sub == "ls") {
        std::vector<std::string> names = catalog_names(app.workspace);
        if (names.empty()) {
            push_system_message(app, "当前没有配置任何 Provider。");
            return;
        }
        std::vector<std::string> lines;
        for (const auto& n : names) lines.push_back(fmt::format("{} {}", n == cur ? "*" : " ", n));
        push_system_message(app, fmt::format("Provider 配置列表:\n{}\n当前: {}", fmt::join(lines, "\n"), cur));
    } else if (sub == "show") {
        // Show falls back to the current provider and reads its spec from the config store. A read
        // error is reported the same way as a provider that is absent.
        const std::string name = words.size() > 2 ? std::string(words[2]) : cur;
        if (name.empty()) {
            push_system_message(app, "用法: /profile show [name]");
            return;
        }
        std::optional<ProviderSpec> spec;
        try {
            spec = app.config_store.provider(name);
        } catch (const std::exception&) {
            spec.reset();
        }
        if (!spec) {
            push_system_message(app, fmt::format("Provider {} 不存在或无法读取。", name));
            return;
        }
        std::vector<std::string> models;
        for (const auto& [key, _] : spec->models) models.push_back(key);
        // The current provider shows its active model, and any other provider shows its first
        // model key. If a provider named p is not current and has models {m1, m2}, m1 is shown.
        const std::string model = app.current_provider && app.current_provider->name == name
                                      ? app.current_provider->config.model
                                      : (models.empty() ? std::string() : models.front());
        push_system_message(app, fmt::format("Provider: {}\nBase URL: {}\nAPI Key: {}\nModels: {}\n当前模型: {}", name,
                                             spec->base_url, spec->api_key.empty() ? "未配置" : "已配置",
                                             fmt::join(models, ", "), model));
    } else if (sub == "use") {
        if (refuse_while_task_runs(app, "/profile use")) return;
        const std::vector<std::string> names = catalog_names(app.workspace);
        // Use with no name opens the picker over the catalog names. With a name it must be in the
        // catalog before the switch worker starts.
        if (words.size() == 2) {
            if (names.empty()) {
                push_system_message(app, "当前没有配置任何 Provider。请先使用 /login 添加。");
                return;
            }
            app.provider_names = names;
            app.provider_selected = 0;
            app.ui_mode = mode::provider_picker;
            push_system_message(app, "已打开 Provider 选择器，使用上下键选择，Enter 切换，Esc 取消。");
            return;
        }
        const std::string name(words[2]);
        if (std::find(names.begin(), names.end(), name) == names.end()) {
            push_system_message(app, fmt::format("Provider {} 不存在。", name));
            return;
        }
        spawn_switch_provider_task(app, name);
    } else {
        push_system_message(app, "用法: /profile ls|use|show");
    }
}

}  // namespace zovane::cli::tui

namespace zovane::cli::tui {

// Sends Enter to the step of the active provider or model mode. Any other mode, including connect
// key entry, is ignored here.
void submit_provider_mode_input(App& app) {
    switch (app.ui_mode) {
        case mode::login_name: finish_login_name_input(app); return;
        case mode::login_key: finish_login_key_input(app); return;
        case mode::provider_picker: confirm_provider_picker(app); return;
        case mode::provider_rename: finish_provider_rename(app); return;
        case mode::model_picker: confirm_model_picker(app); return;
        default: return;
    }
}

}  // namespace zovane::cli::tui

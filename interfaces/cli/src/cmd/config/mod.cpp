/*
 * Reads, edits and displays the CLI settings kept in a user JSON file and a project JSON file. The
 * rows() table ties each setting key to an optional field of ConfigOverrides, a field of
 * EffectiveConfig and its place in the file, so the generic helpers read, write, clear and print
 * any setting through member pointers; only set_override_value parses per key. load_scope reads
 * one file into overrides, save_scope merges them back into that file and then updates the typed
 * record's two shared keys, and load_effective layers user then project over the defaults.
 */
#include "cmd/config/mod.hpp"

#include <array>
#include <iostream>

#include <fmt/format.h>

#include "cmd/words.hpp"
#include "error.hpp"
#include "json/tree.hpp"
#include "stores/private_file.hpp"
#include "settings/store.hpp"
#include "text.hpp"

namespace zovane::cli::cmd::config {

namespace text = platform::text;
namespace json = platform::json;
using json::Tree;

namespace {

// Member pointers let one Row name a field of either record; the variant alternative fixes the
// value type for std::visit.
template <class T>
using OverrideField = std::optional<T> ConfigOverrides::*;
template <class T>
using EffectiveField = T EffectiveConfig::*;

// Where a row's value lives in the two records and in the file.
struct Row {
    ConfigItemMeta meta;
    // The optional field in ConfigOverrides; unset means the scope leaves the setting alone.
    std::variant<OverrideField<std::string>, OverrideField<bool>, OverrideField<std::uint64_t>> scope_field;
    // Must have the same value type as scope_field, because apply_overrides copies only when the
    // two types match.
    std::variant<EffectiveField<std::string>, EffectiveField<bool>, EffectiveField<std::uint64_t>> effective_field;
    // The key in the file, which may differ from meta.key: output_style is stored as "outstyle",
    // and update.channel as "channel" inside "update".
    std::string_view json_key;
    bool in_update = false;  // inside the "update" object
};

// Built once, on the first call. Its order is the order of every listing and of
// get_all_config_items. For the number rows, the first two NumberKind values match the bounds that
// set_override_value checks.
const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
        {{EnumKind{{"zh-CN", "en-US"}, {"中文", "英文"}}, "language", "交互语言", "AI 回复和系统提示的显示语言", 0},
         &ConfigOverrides::language, &EffectiveConfig::language, "language"},
        {{EnumKind{{"concise", "explanatory", "teaching"}, {"简洁", "解释", "教学"}}, "output_style", "输出风格",
          "AI 输出内容的详细程度", 0},
         &ConfigOverrides::output_style, &EffectiveConfig::output_style, "outstyle"},
        {{BoolKind{}, "auto_compress", "自动压缩", "对话达到阈值时自动压缩上下文", 1}, &ConfigOverrides::auto_compress,
         &EffectiveConfig::auto_compress, "auto_compress"},
        {{NumberKind{5, 50, 1}, "compress_threshold", "压缩阈值", "触发自动压缩的对话轮数", 1},
         &ConfigOverrides::compress_threshold, &EffectiveConfig::compress_threshold, "compress_threshold"},
        {{NumberKind{5, 30, 1}, "compress_tail_turns", "保留轮数", "压缩后保留的最近对话轮数", 1},
         &ConfigOverrides::compress_tail_turns, &EffectiveConfig::compress_tail_turns, "compress_tail_turns"},
        {{EnumKind{{"plan", "build", "yolo"}, {"规划", "构建", "Yolo"}}, "execution_mode", "默认执行模式",
          "新任务默认使用的执行模式", 2},
         &ConfigOverrides::execution_mode, &EffectiveConfig::execution_mode, "execution_mode"},
        {{NumberKind{1, 10, 1}, "max_iterations", "循环次数", "工具执行循环的最大迭代次数", 2},
         &ConfigOverrides::max_iterations, &EffectiveConfig::max_iterations, "max_iterations"},
        {{EnumKind{{"auto", "prompt", "deny"}, {"自动批准", "询问确认", "自动拒绝"}}, "approval_policy", "审批策略",
          "工具执行的审批策略", 2},
         &ConfigOverrides::approval_policy, &EffectiveConfig::approval_policy, "approval_policy"},
        {{BoolKind{}, "vim_mode", "Vim 模式", "输入框启用 Vim 编辑模式", 3}, &ConfigOverrides::vim_mode,
         &EffectiveConfig::vim_mode, "vim_mode"},
        {{BoolKind{}, "update.check_on_startup", "启动检查更新", "启动 REPL 或 TUI 时自动检查新版本", 4},
         &ConfigOverrides::update_check_on_startup, &EffectiveConfig::update_check_on_startup, "check_on_startup",
         true},
        {{NumberKind{1, 168, 1}, "update.cache_duration_hours", "更新缓存时长", "版本检查缓存的有效小时数", 4},
         &ConfigOverrides::update_cache_duration_hours, &EffectiveConfig::update_cache_duration_hours,
         "cache_duration_hours", true},
        {{EnumKind{{"stable", "beta"}, {"稳定版", "Beta"}}, "update.channel", "更新通道", "版本检查使用的更新通道", 4},
         &ConfigOverrides::update_channel, &EffectiveConfig::update_channel, "channel", true},
    };
    return table;
}

// A linear, exact match on the dotted key, e.g. "update.channel"; any other text gives null.
const Row* find_row(std::string_view key) {
    for (const Row& row : rows())
        if (row.meta.key == key) return &row;
    return nullptr;
}

std::string value_text(const std::string& v, bool) { return v; }
// Only booleans differ between the two forms: raw gives true or false, and display gives ON or
// OFF.
std::string value_text(bool v, bool raw) { return raw ? (v ? "true" : "false") : std::string(bool_text(v)); }
std::string value_text(std::uint64_t v, bool) { return std::to_string(v); }

std::optional<std::string> effective_text(const EffectiveConfig& config, std::string_view key, bool raw) {
    const Row* row = find_row(key);
    if (!row) return std::nullopt;
    // Whatever type the row holds, the member pointer reads the field from the effective record,
    // and value_text picks the matching overload.
    return std::visit([&](auto field) { return value_text(config.*field, raw); }, row->effective_field);
}

// Declared noreturn so that callers can use the row right after the null check.
[[noreturn]] void unknown_key(std::string_view key) { throw platform::Error::format("未知配置项: {}", key); }

std::string_view scope_word(ConfigScope scope) { return scope == ConfigScope::User ? "user" : "project"; }
std::string_view scope_label(ConfigScope scope) { return scope == ConfigScope::User ? "用户" : "项目"; }

std::string shown_path(const stdfs::path& path) { return text::lossy_utf8(path.string()); }

// The JSON value at the row's place when it has the row's type.
void read_row(const Tree& object, const Row& row, ConfigOverrides& out) {
    // Rows marked in_update look inside the "update" object; when that object is missing or is not
    // an object, those rows stay unset.
    const Tree* holder = &object;
    if (row.in_update) {
        auto u = object.find("update");
        if (u == object.end() || !u->is_object()) return;
        holder = &*u;
    }
    auto it = holder->find(std::string(row.json_key));
    if (it == holder->end()) return;
    // A value of the wrong JSON type is skipped, leaving the field unset rather than failing the
    // load.
    std::visit(
        [&](auto field) {
            using T = typename std::remove_reference_t<decltype(out.*field)>::value_type;
            if constexpr (std::is_same_v<T, std::string>) {
                if (it->is_string()) out.*field = it->template get<std::string>();
            } else if constexpr (std::is_same_v<T, bool>) {
                if (it->is_boolean()) out.*field = it->template get<bool>();
            } else {
                // Both non-negative integer encodings are accepted, while negatives and fractions
                // are skipped. Bounds are checked only when a value is set through
                // set_override_value.
                if (it->is_number_unsigned()) out.*field = it->template get<std::uint64_t>();
                else if (it->is_number_integer() && it->template get<std::int64_t>() >= 0)
                    out.*field = static_cast<std::uint64_t>(it->template get<std::int64_t>());
            }
        },
        row.scope_field);
}

void write_row(Tree& holder, const Row& row, const ConfigOverrides& values) {
    const std::string key(row.json_key);
    std::visit(
        [&](auto field) {
            const auto& v = values.*field;
            // An unset value removes the key, so a cleared setting disappears from the file
            // instead of being written as null.
            if (v) holder[key] = *v;
            else holder.erase(key);
        },
        row.scope_field);
}

std::optional<Tree> read_object_file(const stdfs::path& path) {
    // When read_text returns nothing, the result is nullopt, which callers treat as a fresh file.
    auto content = runtime::settings::read_text(path);
    if (!content) return std::nullopt;
    return json::parse_tree(*content);
}

std::string trimmed_lower(std::string_view typed) { return text::to_lower(text::trim(typed)); }

template <std::size_t N>
std::optional<std::string> choose(std::string_view value, const std::array<std::pair<std::string_view, std::string_view>, N>& table) {
    for (const auto& [word, stored] : table)
        if (word == value) return std::string(stored);
    return std::nullopt;
}

std::string overview(const ConfigStore& store) {
    // Reads the files three times, for the effective values and for each scope's own values, so
    // every row shows where its value comes from.
    const EffectiveConfig effective = store.load_effective();
    const ConfigOverrides user = store.load_scope(ConfigScope::User);
    const ConfigOverrides project = store.load_scope(ConfigScope::Project);
    std::vector<std::string> lines{"当前配置"};
    for (const Row& row : rows()) {
        lines.push_back(fmt::format("- {} ({})\n  生效: {}\n  用户级: {}\n  项目级: {}", row.meta.label, row.meta.key,
                                    current_value_text(effective, row.meta.key).value_or(""),
                                    scope_value_text(user, row.meta.key), scope_value_text(project, row.meta.key)));
    }
    for (std::string_view line : {"用法:", "- /config", "- /config user set output_style teaching",
                                  "- /config project set vim_mode true", "- /config project clear vim_mode"})
        lines.emplace_back(line);
    return fmt::format("{}", fmt::join(lines, "\n"));
}

std::string scope_view(const ConfigStore& store, ConfigScope scope) {
    const ConfigOverrides values = store.load_scope(scope);
    std::vector<std::string> lines{fmt::format("{}级配置", scope_label(scope))};
    for (const Row& row : rows())
        lines.push_back(fmt::format("- {} ({}): {}", row.meta.label, row.meta.key, scope_value_text(values, row.meta.key)));
    return fmt::format("{}", fmt::join(lines, "\n"));
}

// `words` are the words after "set". Fewer than two return the usage text instead of throwing, and
// extra words are ignored. The scope is loaded, changed and saved whole, so its other settings are
// kept, and a bad key or value throws before anything is written.
std::string apply_set_args(const ConfigStore& store, ConfigScope scope, std::span<const std::string> words) {
    if (words.size() < 2) return fmt::format("用法: /config {} set <key> <value>", scope_word(scope));
    const std::string& key = words[0];
    const std::string& value = words[1];
    ConfigOverrides values = store.load_scope(scope);
    set_override_value(values, key, value);
    store.save_scope(scope, values);
    return fmt::format("{}级配置已更新: {} = {}", scope_label(scope), key, display_value(key, value));
}

// The same load, change and save as a set; with no key given, it returns the usage text.
std::string clear_key_args(const ConfigStore& store, ConfigScope scope, std::span<const std::string> words) {
    if (words.empty()) return fmt::format("用法: /config {} clear <key>", scope_word(scope));
    const std::string& key = words[0];
    ConfigOverrides values = store.load_scope(scope);
    clear_override_value(values, key);
    store.save_scope(scope, values);
    return fmt::format("{}级配置已清除: {}", scope_label(scope), key);
}

}  // namespace

// ---- table and values ----

std::vector<ConfigItemMeta> get_all_config_items() {
    std::vector<ConfigItemMeta> items;
    // Metadata only, in table order.
    for (const Row& row : rows()) items.push_back(row.meta);
    return items;
}

std::optional<ConfigItemMeta> config_item(std::string_view key) {
    const Row* row = find_row(key);
    if (!row) return std::nullopt;
    return row->meta;
}

std::optional<std::string> current_value_text(const EffectiveConfig& config, std::string_view key) {
    // Display form, so booleans read ON or OFF; current_raw_value below gives true or false.
    return effective_text(config, key, false);
}

std::optional<std::string> current_raw_value(const EffectiveConfig& config, std::string_view key) {
    return effective_text(config, key, true);
}

std::string scope_value_text(const ConfigOverrides& overrides, std::string_view key) {
    const Row* row = find_row(key);
    // An unknown key prints as unset instead of failing.
    if (!row) return "未设置";
    return std::visit(
        [&](auto field) -> std::string {
            const auto& v = overrides.*field;
            return v ? value_text(*v, false) : std::string("未设置");
        },
        row->scope_field);
}

std::string_view bool_text(bool value) { return value ? "ON" : "OFF"; }

// The echo for a set message. For vim_mode and auto_compress, a recognised boolean word is shown
// as ON or OFF, e.g. " yes" becomes ON. Every other key, and any word parse_bool rejects, is
// echoed as typed.
std::string display_value(std::string_view key, std::string_view typed) {
    if (key == "vim_mode" || key == "auto_compress") {
        try {
            return std::string(bool_text(parse_bool(typed)));
        } catch (const platform::Error&) {
        }
    }
    return std::string(typed);
}

bool parse_bool(std::string_view typed) {
    // Surrounding white space and letter case are ignored, so " YES " is true.
    const std::string v = trimmed_lower(typed);
    if (v == "true" || v == "on" || v == "yes" || v == "1") return true;
    if (v == "false" || v == "off" || v == "no" || v == "0") return false;
    throw platform::Error("布尔值只支持 true/false、on/off、yes/no、1/0");
}

std::uint64_t parse_number(std::string_view typed, std::uint64_t min, std::uint64_t max) {
    // The bounds are inclusive: for max_iterations, 10 is accepted and 11 throws.
    const std::uint64_t n = parse_u64(text::trim(typed));
    if (n < min || n > max) throw platform::Error::format("数值范围应为 {}-{}", min, max);
    return n;
}

// Each key has its own parser, and aliases are stored under their canonical word, e.g. "ask" is
// stored as "prompt". A field is assigned only after parsing succeeds, so a bad value throws and
// leaves the overrides as they were.
void set_override_value(ConfigOverrides& o, std::string_view key, std::string_view typed) {
    using Pairs3 = std::array<std::pair<std::string_view, std::string_view>, 3>;
    using Pairs6 = std::array<std::pair<std::string_view, std::string_view>, 6>;
    auto require = [](std::optional<std::string> v, std::string_view message) {
        if (!v) throw platform::Error(std::string(message));
        return std::move(*v);
    };
    if (key == "language") {
        // Letter case is kept: "zh-cn" is not a language tag this table knows.
        const std::string v(text::trim(typed));
        // Short forms map to the full tag, e.g. "en" is stored as en-US.
        o.language = require(choose(v, Pairs6{{{"zh-CN", "zh-CN"}, {"zh", "zh-CN"}, {"cn", "zh-CN"}, {"en-US", "en-US"},
                                               {"en", "en-US"}, {"us", "en-US"}}}),
                             "language 只支持 zh-CN 或 en-US");
    } else if (key == "output_style") {
        o.output_style = require(choose(trimmed_lower(typed), std::array<std::pair<std::string_view, std::string_view>, 5>{
                                                                  {{"concise", "concise"},
                                                                   {"explain", "explanatory"},
                                                                   {"explanatory", "explanatory"},
                                                                   {"teach", "teaching"},
                                                                   {"teaching", "teaching"}}}),
                                 "output_style 只支持 concise、explain、teach");
    } else if (key == "auto_compress") {
        o.auto_compress = parse_bool(typed);
    } else if (key == "vim_mode") {
        o.vim_mode = parse_bool(typed);
    } else if (key == "update.check_on_startup") {
        o.update_check_on_startup = parse_bool(typed);
    } else if (key == "compress_threshold") {
        o.compress_threshold = parse_number(typed, 5, 50);
    } else if (key == "compress_tail_turns") {
        o.compress_tail_turns = parse_number(typed, 5, 30);
    } else if (key == "max_iterations") {
        o.max_iterations = parse_number(typed, 1, 10);
    } else if (key == "update.cache_duration_hours") {
        o.update_cache_duration_hours = parse_number(typed, 1, 168);
    } else if (key == "execution_mode") {
        o.execution_mode = require(choose(trimmed_lower(typed), Pairs3{{{"plan", "plan"}, {"build", "build"}, {"yolo", "yolo"}}}),
                                   "execution_mode 只支持 plan、build、yolo");
    } else if (key == "approval_policy") {
        o.approval_policy = require(choose(trimmed_lower(typed), Pairs6{{{"auto", "auto"},
                                                                          {"approve", "auto"},
                                                                          {"prompt", "prompt"},
                                                                          {"ask", "prompt"},
                                                                          {"deny", "deny"},
                                                                          {"reject", "deny"}}}),
                                    "approval_policy 只支持 auto、prompt、deny");
    } else if (key == "update.channel") {
        o.update_channel = require(choose(trimmed_lower(typed), std::array<std::pair<std::string_view, std::string_view>, 2>{
                                                                    {{"stable", "stable"}, {"beta", "beta"}}}),
                                   "update.channel 只支持 stable、beta");
    } else {
        // Throws for any key outside the list above, a blank one included.
        unknown_key(key);
    }
}

void clear_override_value(ConfigOverrides& overrides, std::string_view key) {
    const Row* row = find_row(key);
    // An unknown key throws, as it does for set; clearing a key that is already unset changes
    // nothing.
    if (!row) unknown_key(key);
    std::visit([&](auto field) { (overrides.*field).reset(); }, row->scope_field);
}

// Only the values a scope sets replace those already in the config, so calling this for user and
// then for project lets the project win for each setting it sets.
void apply_overrides(EffectiveConfig& config, const ConfigOverrides& overrides) {
    for (const Row& row : rows()) {
        std::visit(
            [&](auto scope_field) {
                const auto& v = overrides.*scope_field;
                if (!v) return;
                std::visit(
                    [&](auto effective_field) {
                        using S = std::remove_cvref_t<decltype(*v)>;
                        using E = std::remove_cvref_t<decltype(config.*effective_field)>;
                        // A compile-time guard: a row whose two fields differ in type copies
                        // nothing.
                        if constexpr (std::is_same_v<S, E>) config.*effective_field = *v;
                    },
                    row.effective_field);
            },
            row.scope_field);
    }
}

// ---- files ----

ConfigStore ConfigStore::create(const stdfs::path& root) { return ConfigStore(ZoVaneConfigStore::create(root)); }

ConfigOverrides ConfigStore::load_scope(ConfigScope scope) const {
    ConfigOverrides out;
    auto object = read_object_file(path_of(scope));
    // A missing file, or a top-level value that is not an object, leaves every setting unset.
    if (!object || !object->is_object()) return out;
    for (const Row& row : rows()) read_row(*object, row, out);
    // The older key counts only while "outstyle" is missing altogether.
    if (!object->contains("outstyle")) {
        if (auto old = object->find("output_style"); old != object->end() && old->is_string())
            out.output_style = old->get<std::string>();
    }
    // The typed record writes "outstyle" back on every save, empty when unset: empty is unset.
    if (out.output_style && is_blank(*out.output_style)) out.output_style.reset();
    return out;
}

void ConfigStore::save_scope(ConfigScope scope, const ConfigOverrides& values) const {
    const stdfs::path& path = path_of(scope);
    Tree object;
    // An existing file is edited in place, so keys this table does not know, such as model or
    // provider, survive. A file whose top level is not an object throws before anything is
    // written.
    if (auto existing = read_object_file(path)) {
        if (!existing->is_object()) throw platform::Error("配置文件格式错误");
        object = std::move(*existing);
    } else {
        // Seeds a new file.
        object = Tree{{"model", ""}, {"small_model", ""}, {"outstyle", ""}, {"vim_mode", false}, {"provider", Tree::object()}};
    }
    // Decides whether the "update" object is kept: when none of its three settings is set, it is
    // removed whole.
    const bool any_update =
        values.update_check_on_startup || values.update_cache_duration_hours || values.update_channel;
    Tree update = Tree::object();
    // Starting from the existing object keeps any other keys inside it.
    if (auto u = object.find("update"); u != object.end() && u->is_object()) update = *u;
    for (const Row& row : rows()) write_row(row.in_update ? update : object, row, values);
    // The older spelling is dropped, since the row writes under "outstyle".
    object.erase("output_style");
    if (any_update) object["update"] = std::move(update);
    else object.erase("update");
    write_private_file(path, json::dump(object, json::Layout::Pretty));

    // The typed record's copy of the two shared keys.
    ZoVaneConfig typed = scope == ConfigScope::Project
                             ? config_store_.load_or_default()
                             : ZoVaneConfigStore::load_from_path(path).value_or(ZoVaneConfig{});
    // The JSON just written is saved again through the typed store, which stores an unset
    // output_style as an empty outstyle and an unset vim_mode as false; load_scope and
    // load_effective undo those two defaults.
    typed.outstyle = values.output_style.value_or("");
    typed.vim_mode = values.vim_mode.value_or(false);
    ZoVaneConfigStore::save_to_path(path, typed);
}

// Applies the defaults first, then the user file, then the project file, so any setting the
// project sets wins.
EffectiveConfig ConfigStore::load_effective() const {
    const ConfigOverrides user = load_scope(ConfigScope::User);
    const ConfigOverrides project = load_scope(ConfigScope::Project);
    EffectiveConfig config;
    apply_overrides(config, user);
    apply_overrides(config, project);
    // As the typed store merges it: a project "false" (written back by every save) does not
    // switch off a user "true".
    config.vim_mode = user.vim_mode.value_or(false) || project.vim_mode.value_or(false);
    return config;
}

// Each call builds a fresh store and reads the files again.
EffectiveConfig effective_config(const stdfs::path& root) { return ConfigStore::create(root).load_effective(); }

ConfigOverrides scope_config(const stdfs::path& root, ConfigScope scope) {
    return ConfigStore::create(root).load_scope(scope);
}

// The same as a set from the command, but without the usage check: the key and value come straight
// from the caller.
std::string set_value(const stdfs::path& root, ConfigScope scope, std::string_view key, std::string_view typed) {
    const ConfigStore store = ConfigStore::create(root);
    ConfigOverrides values = store.load_scope(scope);
    set_override_value(values, key, typed);
    store.save_scope(scope, values);
    return fmt::format("{}级配置已更新: {} = {}", scope_label(scope), key, display_value(key, typed));
}

// ---- command ----

std::string render_config(const stdfs::path& root, const std::vector<std::string>& words) {
    // Returns the text to print: usage mistakes come back as text, while an unknown key or a bad
    // value throws.
    const ConfigStore store = ConfigStore::create(root);
    const std::string_view first = word_at(words, 0);
    const std::span<const std::string> all(words);
    if (words.empty() || first == "show" || first == "status") return overview(store);
    if (first == "path")
        return fmt::format("用户级配置: {}\n项目级配置: {}", shown_path(store.user_path()), shown_path(store.project_path()));
    // Without a scope word, set and clear act on the user file.
    if (first == "set") return apply_set_args(store, ConfigScope::User, all.subspan(1));
    if (first == "clear") return clear_key_args(store, ConfigScope::User, all.subspan(1));
    if (first == "user" || first == "project") {
        const ConfigScope scope = first == "user" ? ConfigScope::User : ConfigScope::Project;
        const std::string_view second = word_at(words, 1);
        // A scope word on its own shows that scope.
        if (words.size() < 2 || second == "show" || second == "status") return scope_view(store, scope);
        if (second == "path") return shown_path(store.path_of(scope));
        if (second == "set") return apply_set_args(store, scope, all.subspan(2));
        if (second == "clear") return clear_key_args(store, scope, all.subspan(2));
        return fmt::format("用法: /config {} [show|path|set <key> <value>|clear <key>]", scope_word(scope));
    }
    return "用法: /config [show|path|user ...|project ...|set <key> <value>|clear <key>]";
}

// Works on the current directory and prints the result followed by one newline.
void run(std::vector<std::string> words) { std::cout << render_config(".", words) << '\n'; }

}  // namespace zovane::cli::cmd::config

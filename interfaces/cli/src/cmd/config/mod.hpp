#pragma once
// The twelve user-facing settings kept beside the model configuration in the two config.json
// files (user and project): the table the settings views are built from, one scope's values,
// the effective merge, validation of typed values and the `config` command.
//
// Every operation reads the files afresh; a save rewrites the scope's file whole (the settings
// object, then the typed record's shared keys "outstyle" and "vim_mode").
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "stores/provider_config.hpp"

namespace zovane::cli::cmd::config {

struct EnumKind {
    std::vector<std::string_view> options;  // stored values
    std::vector<std::string_view> labels;   // their display labels, same order
};
struct BoolKind {};
struct NumberKind {
    std::uint64_t min = 0;
    std::uint64_t max = 0;
    std::uint64_t step = 1;
};
using ConfigValueKind = std::variant<EnumKind, BoolKind, NumberKind>;

struct ConfigItemMeta {
    ConfigValueKind kind;
    std::string_view key;
    std::string_view label;
    std::string_view description;
    std::uint8_t group = 0;
};

// One scope's values; absent: the scope does not set it.
struct ConfigOverrides {
    std::optional<std::string> language;
    std::optional<std::string> output_style;
    std::optional<bool> auto_compress;
    std::optional<std::uint64_t> compress_threshold;
    std::optional<std::uint64_t> compress_tail_turns;
    std::optional<std::string> execution_mode;
    std::optional<std::uint64_t> max_iterations;
    std::optional<std::string> approval_policy;
    std::optional<bool> vim_mode;
    std::optional<bool> update_check_on_startup;
    std::optional<std::uint64_t> update_cache_duration_hours;
    std::optional<std::string> update_channel;

    bool operator==(const ConfigOverrides&) const = default;
};

// The values in force, starting from the table's defaults.
struct EffectiveConfig {
    std::string language = "zh-CN";
    std::string output_style = "concise";
    bool auto_compress = true;
    std::uint64_t compress_threshold = 15;
    std::uint64_t compress_tail_turns = 15;
    std::string execution_mode = "yolo";
    std::uint64_t max_iterations = 1;
    std::string approval_policy = "prompt";
    bool vim_mode = false;
    bool update_check_on_startup = true;
    std::uint64_t update_cache_duration_hours = 24;
    std::string update_channel = "stable";

    bool operator==(const EffectiveConfig&) const = default;
};

enum class ConfigScope { User, Project };

class ConfigStore {
public:
    // Reads HOME and joins paths; touches no file.
    static ConfigStore create(const stdfs::path& root);

    const ZoVaneConfigStore& config_store() const { return config_store_; }
    const stdfs::path& user_path() const { return config_store_.user_path(); }
    const stdfs::path& project_path() const { return config_store_.project_path(); }
    const stdfs::path& path_of(ConfigScope scope) const {
        return scope == ConfigScope::User ? user_path() : project_path();
    }

    // Nothing set when the file is missing; a value of the wrong JSON type reads as unset, and
    // so does a blank "outstyle" (the typed record writes one back on every save).
    ConfigOverrides load_scope(ConfigScope scope) const;
    // "配置文件格式错误" when the file holds JSON that is not an object; nothing written then.
    void save_scope(ConfigScope scope, const ConfigOverrides& overrides) const;
    // Defaults, then the user scope, then the project scope. The vim mode is on when either
    // scope turns it on, as the typed store reads it.
    EffectiveConfig load_effective() const;

private:
    explicit ConfigStore(ZoVaneConfigStore store) : config_store_(std::move(store)) {}
    ZoVaneConfigStore config_store_;
};

// The table, in display order.
std::vector<ConfigItemMeta> get_all_config_items();
std::optional<ConfigItemMeta> config_item(std::string_view key);

// "ON"/"OFF", decimal digits, texts as they are; none for a key outside the table.
std::optional<std::string> current_value_text(const EffectiveConfig& config, std::string_view key);
// As current_value_text, but booleans as "true"/"false".
std::optional<std::string> current_raw_value(const EffectiveConfig& config, std::string_view key);
// "未设置" when the scope does not set the key (or the key is unknown).
std::string scope_value_text(const ConfigOverrides& overrides, std::string_view key);
std::string_view bool_text(bool value);
// What the reply of a set shows for the typed value.
std::string display_value(std::string_view key, std::string_view typed);

bool parse_bool(std::string_view text);
std::uint64_t parse_number(std::string_view text, std::uint64_t min, std::uint64_t max);
// Validates and stores; throws (changing nothing) for an unknown key or a rejected value.
void set_override_value(ConfigOverrides& overrides, std::string_view key, std::string_view typed);
void clear_override_value(ConfigOverrides& overrides, std::string_view key);
void apply_overrides(EffectiveConfig& config, const ConfigOverrides& overrides);

EffectiveConfig effective_config(const stdfs::path& root);
ConfigOverrides scope_config(const stdfs::path& root, ConfigScope scope);
// Load, validate, save; the reply "{}级配置已更新: {} = {}".
std::string set_value(const stdfs::path& root, ConfigScope scope, std::string_view key, std::string_view typed);

// The `config` command's reply for `words`; validation and file failures are thrown.
std::string render_config(const stdfs::path& root, const std::vector<std::string>& words);
void run(std::vector<std::string> words);

}  // namespace zovane::cli::cmd::config

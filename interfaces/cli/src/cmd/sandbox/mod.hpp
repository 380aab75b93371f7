#pragma once
// The `sandbox` command: the effective policy of each execution mode, where the project's
// .zovane/sandbox.json makes a mode differ from its built-in policy, a starter file, and setting
// or clearing one key of one mode. Every call reads the file afresh.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/fwd.hpp"
#include "settings/sandbox_config.hpp"

namespace zovane::cli::cmd::sandbox {

namespace stdfs = std::filesystem;
using runtime::sandbox::ExecutionMode;
using runtime::sandbox::SandboxPolicy;
using runtime::settings::SandboxConfig;

// One mode's effective policy, flattened (the host allow-list is not shown).
struct PolicyView {
    std::vector<std::string> fs_read_paths;
    std::vector<std::string> fs_write_paths;
    std::vector<std::string> fs_deny_paths;
    bool network_search_allowed = false;
    bool network_fetch_allowed = false;
    bool network_browser_allowed = false;
    bool shell_enabled = false;
    std::vector<std::string> shell_allowed_commands;
    bool task_spawn_allowed = false;
    std::optional<std::uint64_t> resources_timeout_ms;
    std::optional<std::uint64_t> resources_max_memory_mb;

    static PolicyView from_policy(const SandboxPolicy& policy);
};

struct ModePolicyView {
    std::string mode;
    std::string backend_kind;
    PolicyView policy;
};

struct SandboxShowResponse {
    std::vector<ModePolicyView> policies;
};

struct FieldDiffView {
    std::string key;
    std::string default_value;
    std::string effective_value;
};

struct ModeDiffView {
    std::string mode;
    bool changed = false;
    std::vector<FieldDiffView> fields;
};

struct SandboxDiffResponse {
    std::vector<ModeDiffView> diffs;
};

// The modes a view covers and whether it is JSON, from the words after its sub-command.
struct Selection {
    std::vector<ExecutionMode> modes;
    bool json = false;
};
Selection select(std::span<const std::string> words);

// The text forms of the views: ["a", "b"], Some(1)/None.
std::string list_text(const std::vector<std::string>& items);
std::string optional_text(const std::optional<std::uint64_t>& value);
std::string_view backend_kind_text(const SandboxConfig& config);

// The command's reply; file, key and value failures are thrown.
std::string render_sandbox(const stdfs::path& root, const std::vector<std::string>& words);
std::string render_show(const stdfs::path& root, std::span<const std::string> words);
ModeDiffView diff_mode_view(const SandboxConfig& config, ExecutionMode mode);
void push_diff(std::vector<FieldDiffView>& fields, std::string_view key, std::string default_value,
               std::string effective_value);
// Exactly "true", "1", "yes", "on" / "false", "0", "no", "off"; else "布尔值仅支持: true/false".
bool parse_bool(std::string_view text);
void run(std::vector<std::string> words);

}  // namespace zovane::cli::cmd::sandbox

ZOVANE_JSON_DECLARE(zovane::cli::cmd::sandbox::PolicyView);
ZOVANE_JSON_DECLARE(zovane::cli::cmd::sandbox::ModePolicyView);
ZOVANE_JSON_DECLARE(zovane::cli::cmd::sandbox::SandboxShowResponse);
ZOVANE_JSON_DECLARE(zovane::cli::cmd::sandbox::FieldDiffView);
ZOVANE_JSON_DECLARE(zovane::cli::cmd::sandbox::ModeDiffView);
ZOVANE_JSON_DECLARE(zovane::cli::cmd::sandbox::SandboxDiffResponse);

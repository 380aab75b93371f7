/*
 * Implements the `sandbox` sub-commands. render_sandbox dispatches on the first word, and each
 * handler opens a SandboxConfigStore at the root and loads the file again, so no state survives
 * between calls. select turns the words after a sub-command into a mode list and a JSON flag. show
 * prints each mode's effective policy from the store, while diff applies the config over the
 * built-in policy and keeps only keys whose text forms differ, both walking the shared policy_keys
 * table. set and clear load the whole config, change one key of one mode through write_key, and
 * save it all back; the JSON records at the end name the view fields for `--json` output.
 */
#include "cmd/sandbox/mod.hpp"

#include <functional>
#include <iostream>

#include <fmt/format.h>

#include "cmd/sandbox/doctor.hpp"
#include "cmd/words.hpp"
#include "error.hpp"
#include "json/codec.hpp"
#include "path.hpp"
#include "text.hpp"

namespace zovane::cli::cmd::sandbox {

namespace text = platform::text;
using runtime::settings::SandboxBackendKind;
using runtime::settings::SandboxConfigStore;
using runtime::settings::SandboxModeConfig;

namespace {

// Returned by render_sandbox for any first word it does not recognise, so an unknown sub-command
// is answered with usage text rather than an error.
constexpr std::string_view general_usage =
    "用法: zovane sandbox [show [plan|build|yolo] [--json]|diff [plan|build|yolo] [--json]|doctor "
    "[plan|build|yolo] [--json]|init|path|set <mode> <key> <value>|clear <mode> <key>]";
constexpr std::string_view set_usage = "用法: zovane sandbox set <mode> <key> <value>";
constexpr std::string_view clear_usage = "用法: zovane sandbox clear <mode> <key>";
constexpr std::string_view mode_refused = "mode 仅支持: plan, build, yolo";
constexpr std::string_view key_list =
    "支持的 key: fs.read_paths, fs.write_paths, fs.deny_paths, network.search_allowed, network.fetch_allowed, "
    "network.browser_allowed, shell.enabled, shell.allowed_commands, task.spawn_allowed, resources.timeout_ms, "
    "resources.max_memory_mb";

// Used for every path the command prints: the messages from init and the bare reply of the `path`
// sub-command.
std::string shown_path(const stdfs::path& path) { return text::lossy_utf8(path.string()); }

// Exact, case-sensitive match: "Plan" or "BUILD" gives nullopt, which set and clear turn into
// mode_refused and select silently skips.
std::optional<ExecutionMode> mode_word(std::string_view word) {
    if (word == "plan") return ExecutionMode::Plan;
    if (word == "build") return ExecutionMode::Build;
    if (word == "yolo") return ExecutionMode::Yolo;
    return std::nullopt;
}

// Supplies the "[mode]" headers in the text output and the "mode" field of the JSON views.
std::string mode_name(ExecutionMode mode) { return std::string(kernel::schema::display_text(mode)); }

std::string flag_text(bool value) { return value ? "true" : "false"; }

// The eleven keys in display order, each with its text form in a policy.
struct PolicyKey {
    // Dotted name printed by show and diff; it is spelt the same as the keys write_key accepts, so
    // what show prints can be passed straight to set or clear.
    std::string_view key;
    // Diff compares these strings, so two values count as equal exactly when their text forms
    // match.
    std::function<std::string(const SandboxPolicy&)> render;
};

// Built once on first use; this order is the line order of show and the field order of diff. The
// network host allow-list has no entry, so a difference only there never appears in either view.
const std::vector<PolicyKey>& policy_keys() {
    static const std::vector<PolicyKey> keys = {
        {"fs.read_paths", [](const SandboxPolicy& p) { return list_text(p.fs.read_paths); }},
        {"fs.write_paths", [](const SandboxPolicy& p) { return list_text(p.fs.write_paths); }},
        {"fs.deny_paths", [](const SandboxPolicy& p) { return list_text(p.fs.deny_paths); }},
        {"network.search_allowed", [](const SandboxPolicy& p) { return flag_text(p.network.search_allowed); }},
        {"network.fetch_allowed", [](const SandboxPolicy& p) { return flag_text(p.network.fetch_allowed); }},
        {"network.browser_allowed", [](const SandboxPolicy& p) { return flag_text(p.network.browser_allowed); }},
        {"shell.enabled", [](const SandboxPolicy& p) { return flag_text(p.shell.enabled); }},
        {"shell.allowed_commands", [](const SandboxPolicy& p) { return list_text(p.shell.allowed_commands); }},
        {"task.spawn_allowed", [](const SandboxPolicy& p) { return flag_text(p.spawn_allowed); }},
        {"resources.timeout_ms", [](const SandboxPolicy& p) { return optional_text(p.timeout_ms); }},
        {"resources.max_memory_mb", [](const SandboxPolicy& p) { return optional_text(p.max_memory_mb); }},
    };
    return keys;
}

// Yolo breaks out of the switch to the trailing return, so any value outside the three enumerators
// also resolves to the yolo section and every path returns a reference.
SandboxModeConfig& section(SandboxConfig& config, ExecutionMode mode) {
    switch (mode) {
    case ExecutionMode::Plan: return config.plan;
    case ExecutionMode::Build: return config.build;
    case ExecutionMode::Yolo: break;
    }
    return config.yolo;
}

// Trims each comma-separated piece and drops empty ones. Example: "a, ,b " gives "a", then " "
// trimmed to empty and dropped, then "b", so {"a","b"}; an empty string yields an empty vector.
std::vector<std::string> split_list(std::string_view value) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t comma = value.find(',', start);
        std::string_view piece = text::trim(value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (!piece.empty()) out.emplace_back(piece);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

// Stores `value` (or clears when it is none) in the entry the key names. False for a key
// outside the eleven.
bool write_key(SandboxModeConfig& s, std::string_view key, const std::optional<std::string>& value) {
    // A set replaces the whole list rather than appending to it; a clear stores an empty vector,
    // since list entries have no separate unset state.
    auto list = [&](std::vector<std::string>& entry) { entry = value ? split_list(*value) : std::vector<std::string>{}; };
    // parse_bool throws on unrecognised text, so set stops before store.save and the file is left
    // as it was.
    auto flag = [&](std::optional<bool>& entry) { entry = value ? std::optional<bool>(parse_bool(*value)) : std::nullopt; };
    // Clearing resets the number to nullopt; set converts the text with parse_u64.
    auto number = [&](std::optional<std::uint64_t>& entry) {
        entry = value ? std::optional<std::uint64_t>(parse_u64(*value)) : std::nullopt;
    };
    if (key == "fs.read_paths") list(s.fs.read_paths);
    else if (key == "fs.write_paths") list(s.fs.write_paths);
    else if (key == "fs.deny_paths") list(s.fs.deny_paths);
    else if (key == "network.search_allowed") flag(s.network.search_allowed);
    else if (key == "network.fetch_allowed") flag(s.network.fetch_allowed);
    else if (key == "network.browser_allowed") flag(s.network.browser_allowed);
    else if (key == "shell.enabled") flag(s.shell.enabled);
    else if (key == "shell.allowed_commands") list(s.shell.allowed_commands);
    else if (key == "task.spawn_allowed") flag(s.task.spawn_allowed);
    else if (key == "resources.timeout_ms") number(s.resources.timeout_ms);
    else if (key == "resources.max_memory_mb") number(s.resources.max_memory_mb);
    else return false;
    return true;
}

// Example text entry: "shell.enabled: false -> true", with the built-in value on the left and the
// effective value on the right. A mode without differences gets the line "无项目级覆盖" under its
// header.
std::string render_diff(const stdfs::path& root, std::span<const std::string> words) {
    const SandboxConfig config = SandboxConfigStore::create(root).load();
    const Selection sel = select(words);
    SandboxDiffResponse response;
    for (ExecutionMode mode : sel.modes) response.diffs.push_back(diff_mode_view(config, mode));
    if (sel.json) return platform::json::to_text(response, platform::json::Layout::Pretty);
    std::vector<std::string> lines{"Sandbox Policy Diff"};
    for (const ModeDiffView& view : response.diffs) {
        lines.emplace_back();
        lines.push_back(fmt::format("[{}]", view.mode));
        if (view.fields.empty()) lines.emplace_back("无项目级覆盖");
        for (const FieldDiffView& f : view.fields)
            lines.push_back(fmt::format("{}: {} -> {}", f.key, f.default_value, f.effective_value));
    }
    return fmt::format("{}", fmt::join(lines, "\n"));
}

// The built-in policy of each mode spelt out, so that `diff` right after reports nothing.
SandboxConfig starter_config() {
    SandboxConfig config;
    for (ExecutionMode mode : {ExecutionMode::Plan, ExecutionMode::Build, ExecutionMode::Yolo}) {
        const SandboxPolicy p = SandboxPolicy::for_mode(mode);
        SandboxModeConfig& s = section(config, mode);
        s.fs.read_paths = p.fs.read_paths;
        s.fs.write_paths = p.fs.write_paths;
        s.fs.deny_paths = p.fs.deny_paths;
        s.network.search_allowed = p.network.search_allowed;
        s.network.fetch_allowed = p.network.fetch_allowed;
        s.network.browser_allowed = p.network.browser_allowed;
        s.network.host_allowlist = p.network.host_allowlist;
        s.shell.enabled = p.shell.enabled;
        s.shell.allowed_commands = p.shell.allowed_commands;
        s.task.spawn_allowed = p.spawn_allowed;
        s.resources.max_memory_mb = p.max_memory_mb;
        s.resources.timeout_ms = p.timeout_ms;
    }
    return config;
}

std::string init(const stdfs::path& root) {
    const SandboxConfigStore store = SandboxConfigStore::create(root);
    std::error_code ec;
    // Through the error_code overload, a failed check reports false instead of throwing, so it
    // counts as absent; an existing file is never overwritten.
    if (stdfs::exists(store.path(), ec))
        return fmt::format("沙箱配置已存在: {}", shown_path(store.path()));
    store.save(starter_config());
    return fmt::format("已生成沙箱配置: {}", shown_path(store.path()));
}

// words still holds "set" at index 0, hence the minimum of four (set, mode, key, value). Too few
// words returns usage text, not an error.
std::string set(const stdfs::path& root, const std::vector<std::string>& words) {
    if (words.size() < 4) return std::string(set_usage);
    const auto mode = mode_word(words[1]);
    if (!mode) return std::string(mode_refused);
    const std::string& key = words[2];
    // Every word after the key is joined with single spaces, so `set build shell.allowed_commands
    // ls, git` stores "ls, git", which split_list turns into {"ls","git"}.
    const std::string value = fmt::format("{}", fmt::join(words.begin() + 3, words.end(), " "));
    const SandboxConfigStore store = SandboxConfigStore::create(root);
    SandboxConfig config = store.load();
    // The key is checked before saving, so an unknown key throws and the file stays unchanged; on
    // success the whole loaded config is written back.
    if (!write_key(section(config, *mode), key, value)) throw platform::Error(std::string(key_list));
    store.save(config);
    return fmt::format("已设置 sandbox.{}.{} = {}", mode_name(*mode), key, value);
}

std::string clear(const stdfs::path& root, const std::vector<std::string>& words) {
    // Index 0 is "clear", so mode and key need at least three words in total.
    if (words.size() < 3) return std::string(clear_usage);
    const auto mode = mode_word(words[1]);
    if (!mode) return std::string(mode_refused);
    const std::string& key = words[2];
    const SandboxConfigStore store = SandboxConfigStore::create(root);
    SandboxConfig config = store.load();
    if (!write_key(section(config, *mode), key, std::nullopt)) throw platform::Error(std::string(key_list));
    store.save(config);
    return fmt::format("已清除 sandbox.{}.{}", mode_name(*mode), key);
}

}  // namespace

// Positional aggregate initialisation: the order here must match PolicyView's field declaration
// order, or values land in the wrong fields.
PolicyView PolicyView::from_policy(const SandboxPolicy& p) {
    return PolicyView{p.fs.read_paths,         p.fs.write_paths,          p.fs.deny_paths,
                      p.network.search_allowed, p.network.fetch_allowed,   p.network.browser_allowed,
                      p.shell.enabled,          p.shell.allowed_commands,  p.spawn_allowed,
                      p.timeout_ms,             p.max_memory_mb};
}

// Every "--json" sets the flag wherever it stands, only the first mode word counts, and other
// words are ignored. Example: ["yolo","plan","--json"] gives modes {Yolo} and json true; no mode
// word gives all three, in Plan, Build, Yolo order.
Selection select(std::span<const std::string> words) {
    Selection sel;
    for (const std::string& w : words) {
        if (w == "--json") sel.json = true;
        if (auto mode = mode_word(w); mode && sel.modes.empty()) sel.modes.push_back(*mode);
    }
    if (sel.modes.empty()) sel.modes = {ExecutionMode::Plan, ExecutionMode::Build, ExecutionMode::Yolo};
    return sel;
}

std::string list_text(const std::vector<std::string>& items) { return text::debug_list(items); }

std::string optional_text(const std::optional<std::uint64_t>& value) {
    // Example: 30000 renders as "Some(30000)", and an unset value renders as "None".
    return value ? fmt::format("Some({})", *value) : std::string("None");
}

std::string_view backend_kind_text(const SandboxConfig& config) {
    // Any kind other than Docker is shown as "local".
    return config.backend.kind == SandboxBackendKind::Docker ? "docker" : "local";
}

// The store is kept, not just the loaded config, because policy_for_mode supplies each mode's
// effective policy. In JSON every entry repeats the back-end kind; the text form prints it once at
// the top.
std::string render_show(const stdfs::path& root, std::span<const std::string> words) {
    const SandboxConfigStore store = SandboxConfigStore::create(root);
    const Selection sel = select(words);
    const SandboxConfig config = store.load();
    if (sel.json) {
        SandboxShowResponse response;
        for (ExecutionMode mode : sel.modes)
            response.policies.push_back(ModePolicyView{mode_name(mode), std::string(backend_kind_text(config)),
                                                       PolicyView::from_policy(store.policy_for_mode(mode))});
        return platform::json::to_text(response, platform::json::Layout::Pretty);
    }
    std::vector<std::string> lines{"Sandbox Policies", fmt::format("backend.kind: {}", backend_kind_text(config))};
    for (ExecutionMode mode : sel.modes) {
        const SandboxPolicy policy = store.policy_for_mode(mode);
        lines.emplace_back();
        lines.push_back(fmt::format("[{}]", mode_name(mode)));
        for (const PolicyKey& k : policy_keys()) lines.push_back(fmt::format("{}: {}", k.key, k.render(policy)));
    }
    return fmt::format("{}", fmt::join(lines, "\n"));
}

// Takes both strings by value so they can be moved into the view; equal text forms add nothing.
void push_diff(std::vector<FieldDiffView>& fields, std::string_view key, std::string default_value,
               std::string effective_value) {
    if (default_value == effective_value) return;
    fields.push_back(FieldDiffView{std::string(key), std::move(default_value), std::move(effective_value)});
}

// changed is derived solely from whether any field survived push_diff.
ModeDiffView diff_mode_view(const SandboxConfig& config, ExecutionMode mode) {
    const SandboxPolicy builtin = SandboxPolicy::for_mode(mode);
    const SandboxPolicy effective = config.apply(mode, builtin);
    ModeDiffView view{mode_name(mode), false, {}};
    for (const PolicyKey& k : policy_keys()) push_diff(view.fields, k.key, k.render(builtin), k.render(effective));
    view.changed = !view.fields.empty();
    return view;
}

// Case-sensitive: "True" or "YES" throws platform::Error.
bool parse_bool(std::string_view value) {
    if (value == "true" || value == "1" || value == "yes" || value == "on") return true;
    if (value == "false" || value == "0" || value == "no" || value == "off") return false;
    throw platform::Error("布尔值仅支持: true/false");
}

// show, diff and doctor receive only the words after the sub-command, whereas set and clear
// receive all words, which is why their indices start at 1. "status" is an alias for show, and no
// words at all shows every mode as text.
std::string render_sandbox(const stdfs::path& root, const std::vector<std::string>& words) {
    const std::span<const std::string> all(words);
    const std::string_view first = word_at(words, 0);
    if (words.empty()) return render_show(root, {});
    if (first == "show" || first == "status") return render_show(root, all.subspan(1));
    if (first == "diff") return render_diff(root, all.subspan(1));
    if (first == "doctor") return render_doctor(root, all.subspan(1));
    if (first == "init") return init(root);
    if (first == "path") return shown_path(SandboxConfigStore::create(root).path());
    if (first == "set") return set(root, words);
    if (first == "clear") return clear(root, words);
    return std::string(general_usage);
}

// The root is the current directory; exceptions from the handlers are not caught here.
void run(std::vector<std::string> words) { std::cout << render_sandbox(".", words) << '\n'; }

}  // namespace zovane::cli::cmd::sandbox

namespace zovane::platform::json {
namespace sb = cli::cmd::sandbox;
// Gives each view field its snake_case JSON key; the records below follow the same pattern.
ZOVANE_JSON_RECORD(sb::PolicyView, "PolicyView", Kernel, field("fs_read_paths", &sb::PolicyView::fs_read_paths),
                   field("fs_write_paths", &sb::PolicyView::fs_write_paths),
                   field("fs_deny_paths", &sb::PolicyView::fs_deny_paths),
                   field("network_search_allowed", &sb::PolicyView::network_search_allowed),
                   field("network_fetch_allowed", &sb::PolicyView::network_fetch_allowed),
                   field("network_browser_allowed", &sb::PolicyView::network_browser_allowed),
                   field("shell_enabled", &sb::PolicyView::shell_enabled),
                   field("shell_allowed_commands", &sb::PolicyView::shell_allowed_commands),
                   field("task_spawn_allowed", &sb::PolicyView::task_spawn_allowed),
                   field("resources_timeout_ms", &sb::PolicyView::resources_timeout_ms),
                   field("resources_max_memory_mb", &sb::PolicyView::resources_max_memory_mb));
ZOVANE_JSON_RECORD(sb::ModePolicyView, "ModePolicyView", Kernel, field("mode", &sb::ModePolicyView::mode),
                   field("backend_kind", &sb::ModePolicyView::backend_kind),
                   field("policy", &sb::ModePolicyView::policy));
ZOVANE_JSON_RECORD(sb::SandboxShowResponse, "SandboxShowResponse", Kernel,
                   field("policies", &sb::SandboxShowResponse::policies));
ZOVANE_JSON_RECORD(sb::FieldDiffView, "FieldDiffView", Kernel, field("key", &sb::FieldDiffView::key),
                   field("default_value", &sb::FieldDiffView::default_value),
                   field("effective_value", &sb::FieldDiffView::effective_value));
ZOVANE_JSON_RECORD(sb::ModeDiffView, "ModeDiffView", Kernel, field("mode", &sb::ModeDiffView::mode),
                   field("changed", &sb::ModeDiffView::changed), field("fields", &sb::ModeDiffView::fields));
ZOVANE_JSON_RECORD(sb::SandboxDiffResponse, "SandboxDiffResponse", Kernel,
                   field("diffs", &sb::SandboxDiffResponse::diffs));
}  // namespace zovane::platform::json

ZOVANE_JSON_RECORD_CODEC(zovane::cli::cmd::sandbox::PolicyView)
ZOVANE_JSON_RECORD_CODEC(zovane::cli::cmd::sandbox::ModePolicyView)
ZOVANE_JSON_RECORD_CODEC(zovane::cli::cmd::sandbox::SandboxShowResponse)
ZOVANE_JSON_RECORD_CODEC(zovane::cli::cmd::sandbox::FieldDiffView)
ZOVANE_JSON_RECORD_CODEC(zovane::cli::cmd::sandbox::ModeDiffView)
ZOVANE_JSON_RECORD_CODEC(zovane::cli::cmd::sandbox::SandboxDiffResponse)

/*
 * Defines the JSON form of sandbox.json and turns it into a sandbox policy and executor for one
 * execution mode. Every record uses the generic record codec except SandboxModeConfig, which reads
 * generically but writes by hand to leave unused flat shortcuts out. SandboxConfig::apply overlays
 * one mode's section onto the built-in SandboxPolicy for that mode, and the store loads the file,
 * applies it and picks a Local or Docker backend. The _or_builtin variants catch any
 * std::exception from that path, print a warning on standard error and fall back to the built-in
 * policy alone.
 */
#include "settings/sandbox_config.hpp"

#include <cstdio>
#include <memory>

#include <fmt/format.h>

#include "json/codec.hpp"
#include "path.hpp"
#include "sandbox/executor.hpp"
#include "settings/config.hpp"
#include "settings/store.hpp"
#include "text.hpp"

namespace set = zovane::runtime::settings;

// Names and values pair by index ("local" with Local, "docker" with Docker), so both arrays must
// keep the same length and order.
template <>
struct zovane::platform::json::EnumNames<set::SandboxBackendKind> {
    using E = set::SandboxBackendKind;
    static constexpr std::array<std::string_view, 2> names{"local", "docker"};
    static constexpr std::array<E, 2> values{E::Local, E::Docker};
};

namespace zovane::platform::json {
ZOVANE_JSON_RECORD(set::DockerSandboxConfig, "DockerSandboxConfig", Config,
                   field("image", &set::DockerSandboxConfig::image),
                   field("workspace_mount", &set::DockerSandboxConfig::workspace_mount),
                   field("network_mode", &set::DockerSandboxConfig::network_mode),
                   field("cpus", &set::DockerSandboxConfig::cpus),
                   field("memory", &set::DockerSandboxConfig::memory),
                   field("user", &set::DockerSandboxConfig::user),
                   field("read_only_rootfs", &set::DockerSandboxConfig::read_only_rootfs),
                   field("tmpfs", &set::DockerSandboxConfig::tmpfs));
ZOVANE_JSON_RECORD(set::SandboxBackendConfig, "SandboxBackendConfig", Config,
                   field("kind", &set::SandboxBackendConfig::kind),
                   field("docker", &set::SandboxBackendConfig::docker));
ZOVANE_JSON_RECORD(set::SandboxFsConfig, "SandboxFsConfig", Config,
                   field("read_paths", &set::SandboxFsConfig::read_paths),
                   field("write_paths", &set::SandboxFsConfig::write_paths),
                   field("deny_paths", &set::SandboxFsConfig::deny_paths));
ZOVANE_JSON_RECORD(set::SandboxNetworkConfig, "SandboxNetworkConfig", Config,
                   field("search_allowed", &set::SandboxNetworkConfig::search_allowed),
                   field("fetch_allowed", &set::SandboxNetworkConfig::fetch_allowed),
                   field("browser_allowed", &set::SandboxNetworkConfig::browser_allowed),
                   field("host_allowlist", &set::SandboxNetworkConfig::host_allowlist));
ZOVANE_JSON_RECORD(set::SandboxShellConfig, "SandboxShellConfig", Config,
                   field("enabled", &set::SandboxShellConfig::enabled),
                   field("allowed_commands", &set::SandboxShellConfig::allowed_commands));
ZOVANE_JSON_RECORD(set::SandboxTaskConfig, "SandboxTaskConfig", Config,
                   field("spawn_allowed", &set::SandboxTaskConfig::spawn_allowed));
ZOVANE_JSON_RECORD(set::SandboxResourceConfig, "SandboxResourceConfig", Config,
                   field("max_memory_mb", &set::SandboxResourceConfig::max_memory_mb),
                   field("timeout_ms", &set::SandboxResourceConfig::timeout_ms));
// Nested sections plus flat shortcuts; the shortcuts are applied after the sections in apply.
ZOVANE_JSON_RECORD(set::SandboxModeConfig, "SandboxModeConfig", Config,
                   field("fs", &set::SandboxModeConfig::fs),
                   field("network", &set::SandboxModeConfig::network),
                   field("shell", &set::SandboxModeConfig::shell),
                   field("task", &set::SandboxModeConfig::task),
                   field("resources", &set::SandboxModeConfig::resources),
                   field("network_allowed", &set::SandboxModeConfig::network_allowed),
                   field("max_memory_mb", &set::SandboxModeConfig::max_memory_mb),
                   field("timeout_ms", &set::SandboxModeConfig::timeout_ms),
                   field("allowed_commands", &set::SandboxModeConfig::allowed_commands),
                   field("denied_paths", &set::SandboxModeConfig::denied_paths),
                   field("allowed_paths", &set::SandboxModeConfig::allowed_paths));
ZOVANE_JSON_RECORD(set::SandboxConfig, "SandboxConfig", Config,
                   field("backend", &set::SandboxConfig::backend),
                   field("plan", &set::SandboxConfig::plan),
                   field("build", &set::SandboxConfig::build),
                   field("yolo", &set::SandboxConfig::yolo));
}  // namespace zovane::platform::json

// SandboxModeConfig is absent from this list because its Codec is written out below.
ZOVANE_JSON_RECORD_CODEC(set::DockerSandboxConfig)
ZOVANE_JSON_RECORD_CODEC(set::SandboxBackendConfig)
ZOVANE_JSON_RECORD_CODEC(set::SandboxFsConfig)
ZOVANE_JSON_RECORD_CODEC(set::SandboxNetworkConfig)
ZOVANE_JSON_RECORD_CODEC(set::SandboxShellConfig)
ZOVANE_JSON_RECORD_CODEC(set::SandboxTaskConfig)
ZOVANE_JSON_RECORD_CODEC(set::SandboxResourceConfig)
ZOVANE_JSON_RECORD_CODEC(set::SandboxConfig)

void zovane::platform::json::Codec<set::SandboxModeConfig, void>::read(const Value& v, set::SandboxModeConfig& out) {
    // Reading takes the generic record path, so the same keys are read that the record above
    // declares, shortcuts included.
    read_record(v, out);
}

// The sections always; a flat shortcut only while it is set or not empty, so that a file
// written back keeps the shortcuts the user did not use out of sight.
void zovane::platform::json::Codec<set::SandboxModeConfig, void>::write(Writer& w, const set::SandboxModeConfig& m) {
    w.begin_object();
    // Each value is written with the Codec of its own type, with const and reference stripped.
    auto put = [&](std::string_view key, const auto& value) {
        w.key(key);
        Codec<std::remove_cvref_t<decltype(value)>>::write(w, value);
    };
    put("fs", m.fs);
    put("network", m.network);
    put("shell", m.shell);
    put("task", m.task);
    put("resources", m.resources);
    // The optional shortcuts are tested for being set, not for their contents, so an explicit
    // false for network_allowed is still written back.
    if (m.network_allowed) put("network_allowed", m.network_allowed);
    if (m.max_memory_mb) put("max_memory_mb", m.max_memory_mb);
    if (m.timeout_ms) put("timeout_ms", m.timeout_ms);
    if (!m.allowed_commands.empty()) put("allowed_commands", m.allowed_commands);
    if (!m.denied_paths.empty()) put("denied_paths", m.denied_paths);
    if (!m.allowed_paths.empty()) put("allowed_paths", m.allowed_paths);
    w.end_object();
}

namespace zovane::runtime::settings {

namespace {

// Overwrites only when the optional holds a value; a held false overrides a built-in true.
template <class T>
void set_if(std::optional<T> value, T& target) {
    if (value) target = *value;
}

// An empty list counts as not given, so a section cannot empty a built-in list.
void replace_if_given(const std::vector<std::string>& list, std::vector<std::string>& target) {
    if (!list.empty()) target = list;
}

}  // namespace

// Build, and any value outside the listed cases, use the build section.
const SandboxModeConfig& SandboxConfig::for_mode(ExecutionMode mode) const {
    switch (mode) {
        case ExecutionMode::Plan:
            return plan;
        case ExecutionMode::Yolo:
            return yolo;
        case ExecutionMode::Build:
            break;
    }
    return build;
}

// The order matters: each flat shortcut comes after, and so wins over, its nested counterpart.
SandboxPolicy SandboxConfig::apply(ExecutionMode mode, SandboxPolicy policy) const {
    // Example: with fs.read_paths ["/b"] and allowed_paths ["/a"], both read_paths and write_paths
    // end up as ["/a"].
    const SandboxModeConfig& m = for_mode(mode);
    replace_if_given(m.fs.read_paths, policy.fs.read_paths);
    replace_if_given(m.fs.write_paths, policy.fs.write_paths);
    replace_if_given(m.fs.deny_paths, policy.fs.deny_paths);
    set_if(m.network.search_allowed, policy.network.search_allowed);
    set_if(m.network.fetch_allowed, policy.network.fetch_allowed);
    set_if(m.network.browser_allowed, policy.network.browser_allowed);
    replace_if_given(m.network.host_allowlist, policy.network.host_allowlist);
    set_if(m.shell.enabled, policy.shell.enabled);
    replace_if_given(m.shell.allowed_commands, policy.shell.allowed_commands);
    set_if(m.task.spawn_allowed, policy.spawn_allowed);
    // The resource limits are tested for being set and then assigned whole.
    if (m.resources.max_memory_mb) policy.max_memory_mb = m.resources.max_memory_mb;
    if (m.resources.timeout_ms) policy.timeout_ms = m.resources.timeout_ms;
    // network_allowed overrides all three network flags, so network_allowed false together with
    // fetch_allowed true leaves fetching off.
    if (m.network_allowed) {
        policy.network.search_allowed = *m.network_allowed;
        policy.network.fetch_allowed = *m.network_allowed;
        policy.network.browser_allowed = *m.network_allowed;
    }
    if (m.max_memory_mb) policy.max_memory_mb = m.max_memory_mb;
    if (m.timeout_ms) policy.timeout_ms = m.timeout_ms;
    // A non-empty allowed_commands also turns the shell on, even when shell.enabled is false.
    if (!m.allowed_commands.empty()) {
        policy.shell.enabled = true;
        policy.shell.allowed_commands = m.allowed_commands;
    }
    if (!m.allowed_paths.empty()) {
        policy.fs.read_paths = m.allowed_paths;
        policy.fs.write_paths = m.allowed_paths;
    }
    // denied_paths comes last and replaces fs.deny_paths whenever it is non-empty.
    replace_if_given(m.denied_paths, policy.fs.deny_paths);
    return policy;
}

SandboxConfigStore SandboxConfigStore::create(const stdfs::path& workspace) {
    // <workspace>/.zovane/sandbox.json; nothing is read until load.
    return SandboxConfigStore(ZoVaneConfig::create(workspace).project_dir / "sandbox.json");
}

SandboxConfig SandboxConfigStore::load() const {
    // Anything that keeps the file from being looked at counts as no file.
    if (!platform::path::exists(path_)) return {};
    // A missing file yields a default-constructed SandboxConfig rather than an error.
    return settings::load_or<SandboxConfig>(path_, {});
}

void SandboxConfigStore::save(const SandboxConfig& config) const { settings::save(path_, config); }

SandboxPolicy SandboxConfigStore::policy_for_mode(ExecutionMode mode) const {
    // The built-in policy for the mode is the base, and the file only overrides what it sets.
    return load().apply(mode, SandboxPolicy::for_mode(mode));
}

sandbox::SandboxExecutor SandboxConfigStore::executor_for_mode(ExecutionMode mode) const {
    // The file is loaded once, and that single result supplies both the policy and the backend
    // choice.
    const SandboxConfig config = load();
    SandboxPolicy policy = config.apply(mode, SandboxPolicy::for_mode(mode));
    std::shared_ptr<const sandbox::SandboxBackend> backend;
    // Docker uses the file's docker section; any other kind gets the local backend.
    if (config.backend.kind == SandboxBackendKind::Docker)
        backend = std::make_shared<sandbox::DockerSandboxBackend>(config.backend.docker);
    else
        backend = std::make_shared<sandbox::LocalSandboxBackend>();
    return sandbox::SandboxExecutor::with_backend(std::move(policy), std::move(backend));
}

// The path is printed as lossy UTF-8, so a path that is not valid UTF-8 still prints. Flushing
// makes the line appear ahead of any later output.
void SandboxConfigStore::warn_unusable(const std::exception& error) const {
    // Standard output may carry the --json record; the warning must never land there.
    fmt::print(stderr, "warning: ignoring {}: {}; using the built-in sandbox policy\n",
               platform::text::lossy_utf8(path_.native()), error.what());
    std::fflush(stderr);
}

SandboxPolicy SandboxConfigStore::policy_for_mode_or_builtin(ExecutionMode mode) const {
    // Catches any std::exception from reading, parsing or applying the file.
    try {
        return policy_for_mode(mode);
    } catch (const std::exception& e) {
        warn_unusable(e);
        // The fallback drops the whole file, including any of its sections that were valid.
        return SandboxPolicy::for_mode(mode);
    }
}

sandbox::SandboxExecutor SandboxConfigStore::executor_for_mode_or_builtin(ExecutionMode mode) const {
    try {
        // In this variant, building the backend is inside the try as well.
        return executor_for_mode(mode);
    } catch (const std::exception& e) {
        warn_unusable(e);
        // The file's backend choice is dropped along with its policy; the executor is built from
        // the built-in policy through SandboxExecutor::create.
        return sandbox::SandboxExecutor::create(SandboxPolicy::for_mode(mode));
    }
}

}  // namespace zovane::runtime::settings

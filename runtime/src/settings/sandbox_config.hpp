#pragma once
// The project's sandbox settings (<workspace>/.zovane/sandbox.json): which back end runs the
// tools' programs, and per execution mode the overrides laid over the mode's built-in policy.
//
// An unset value or an empty list overrides nothing, so a list in the file can replace a
// built-in list but never empty it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "json/fwd.hpp"
#include "sandbox/policy.hpp"

namespace zovane::runtime::sandbox {
struct SandboxExecutor;  // sandbox/executor.hpp
}

namespace zovane::runtime::settings {

namespace stdfs = std::filesystem;
using sandbox::ExecutionMode;
using sandbox::SandboxPolicy;

enum class SandboxBackendKind { Local, Docker };

// Taken over by the container back end as written; it decides what an unset value means.
struct DockerSandboxConfig {
    std::optional<std::string> image;
    std::optional<std::string> workspace_mount;
    std::optional<std::string> network_mode;
    std::optional<std::string> cpus;
    std::optional<std::string> memory;
    std::optional<std::string> user;
    std::optional<bool> read_only_rootfs;
    std::vector<std::string> tmpfs;

    bool operator==(const DockerSandboxConfig&) const = default;
};

struct SandboxBackendConfig {
    SandboxBackendKind kind = SandboxBackendKind::Local;
    DockerSandboxConfig docker;  // used only by the "docker" kind

    bool operator==(const SandboxBackendConfig&) const = default;
};

struct SandboxFsConfig {
    std::vector<std::string> read_paths;
    std::vector<std::string> write_paths;
    std::vector<std::string> deny_paths;

    bool operator==(const SandboxFsConfig&) const = default;
};

struct SandboxNetworkConfig {
    std::optional<bool> search_allowed;
    std::optional<bool> fetch_allowed;
    std::optional<bool> browser_allowed;
    std::vector<std::string> host_allowlist;

    bool operator==(const SandboxNetworkConfig&) const = default;
};

struct SandboxShellConfig {
    std::optional<bool> enabled;
    std::vector<std::string> allowed_commands;

    bool operator==(const SandboxShellConfig&) const = default;
};

struct SandboxTaskConfig {
    std::optional<bool> spawn_allowed;

    bool operator==(const SandboxTaskConfig&) const = default;
};

struct SandboxResourceConfig {
    std::optional<std::uint64_t> max_memory_mb;
    std::optional<std::uint64_t> timeout_ms;

    bool operator==(const SandboxResourceConfig&) const = default;
};

// The overrides of one mode. The flat keys are shortcuts that win over their nested
// counterparts; they are written only while set (or not empty).
struct SandboxModeConfig {
    SandboxFsConfig fs;
    SandboxNetworkConfig network;
    SandboxShellConfig shell;
    SandboxTaskConfig task;
    SandboxResourceConfig resources;
    std::optional<bool> network_allowed;  // all three network flags
    std::optional<std::uint64_t> max_memory_mb;
    std::optional<std::uint64_t> timeout_ms;
    std::vector<std::string> allowed_commands;  // also turns the shell on
    std::vector<std::string> denied_paths;
    std::vector<std::string> allowed_paths;  // both the read and the write list

    bool operator==(const SandboxModeConfig&) const = default;
};

struct SandboxConfig {
    SandboxBackendConfig backend;
    SandboxModeConfig plan;
    SandboxModeConfig build;
    SandboxModeConfig yolo;

    bool operator==(const SandboxConfig&) const = default;

    const SandboxModeConfig& for_mode(ExecutionMode mode) const;
    // `policy` with the overrides of the mode's section laid over it. Touches no file or slot.
    SandboxPolicy apply(ExecutionMode mode, SandboxPolicy policy) const;
};

class SandboxConfigStore {
public:
    // <workspace>/.zovane/sandbox.json; no file access.
    static SandboxConfigStore create(const stdfs::path& workspace);

    const stdfs::path& path() const { return path_; }

    // The settings, or the all-unset ones when nothing is at the path (nothing is created).
    // Read and parse errors carry the reader's message alone.
    SandboxConfig load() const;
    // Writes the whole file (parent folders created) through the atomic writer.
    void save(const SandboxConfig& config) const;

    // The mode's built-in policy with the file's overrides. Touches no slot.
    SandboxPolicy policy_for_mode(ExecutionMode mode) const;
    // That policy with the back end the file chooses; building it installs both in the
    // process-wide slots (not the mode).
    sandbox::SandboxExecutor executor_for_mode(ExecutionMode mode) const;

    // As the two above, but when the file cannot be used the mode's built-in policy (and the
    // local back end) is taken instead, after one warning on standard error that names the file
    // and the error. What the task run and the orchestrated run call.
    SandboxPolicy policy_for_mode_or_builtin(ExecutionMode mode) const;
    sandbox::SandboxExecutor executor_for_mode_or_builtin(ExecutionMode mode) const;

private:
    explicit SandboxConfigStore(stdfs::path path) : path_(std::move(path)) {}
    void warn_unusable(const std::exception& error) const;
    stdfs::path path_;
};

}  // namespace zovane::runtime::settings

ZOVANE_JSON_DECLARE(zovane::runtime::settings::DockerSandboxConfig);
ZOVANE_JSON_DECLARE(zovane::runtime::settings::SandboxBackendConfig);
ZOVANE_JSON_DECLARE(zovane::runtime::settings::SandboxFsConfig);
ZOVANE_JSON_DECLARE(zovane::runtime::settings::SandboxNetworkConfig);
ZOVANE_JSON_DECLARE(zovane::runtime::settings::SandboxShellConfig);
ZOVANE_JSON_DECLARE(zovane::runtime::settings::SandboxTaskConfig);
ZOVANE_JSON_DECLARE(zovane::runtime::settings::SandboxResourceConfig);
ZOVANE_JSON_DECLARE(zovane::runtime::settings::SandboxModeConfig);
ZOVANE_JSON_DECLARE(zovane::runtime::settings::SandboxConfig);

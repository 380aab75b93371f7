#pragma once
// What the tools of a run may do, and the process-wide slots that hold the active execution
// mode and policy. Front ends install both before a run; tools, the pre-flight guard and the
// tool path resolution read them on every call, each read taking a copy.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "schema/task.hpp"

namespace zovane::runtime::sandbox {

namespace stdfs = std::filesystem;
using kernel::schema::ExecutionMode;

struct FsPolicy {
    // Absolute, or relative to the current directory at the time of a check. An empty read or
    // write list restricts nothing; a deny entry wins over both.
    std::vector<std::string> read_paths;
    std::vector<std::string> write_paths;
    std::vector<std::string> deny_paths;

    bool operator==(const FsPolicy&) const = default;
};

struct NetworkPolicy {
    bool search_allowed = false;
    bool fetch_allowed = false;  // also any call that names an http or https address
    bool browser_allowed = false;
    std::vector<std::string> host_allowlist;  // carried from the settings; no check reads it

    bool operator==(const NetworkPolicy&) const = default;
};

struct ShellPolicy {
    bool enabled = false;
    std::vector<std::string> allowed_commands;  // empty: any program; else exact names

    bool operator==(const ShellPolicy&) const = default;
};

struct SandboxPolicy {
    std::optional<std::uint64_t> max_memory_mb;
    // Carried from the settings; command time-outs come from the tools.
    std::optional<std::uint64_t> timeout_ms;
    FsPolicy fs;
    NetworkPolicy network;
    ShellPolicy shell;
    bool spawn_allowed = false;

    bool operator==(const SandboxPolicy&) const = default;

    // Reading "." and nothing else.
    static SandboxPolicy readonly();
    static SandboxPolicy build();
    static SandboxPolicy yolo();
    // The built-in policy of a mode: plan is readonly with web search, 15 s and 256 MiB.
    static SandboxPolicy for_mode(ExecutionMode mode);

    // Adds `path` to both the read and the write list.
    static SandboxPolicy allow_path(SandboxPolicy policy, std::string path);

    // Whether a tool may read (or write) `path`. Yolo mode allows everything; otherwise deny
    // entries, then the read or write list, then the workspace's project access settings.
    // Never fails: every internal error is a refusal.
    bool check_path(const stdfs::path& path, bool write) const;
    // Whether a deny entry covers `path` (never in yolo mode). The tools that walk a tree
    // (fs.search, fs.list) leave such paths out of what they return.
    bool denies(const stdfs::path& path) const;
};

// A policy path made absolute against the current directory (not canonicalised) and reduced
// lexically; a relative one stays relative when the current directory cannot be read.
stdfs::path resolve_policy_path(const stdfs::path& path);

// A copy of the installed policy (SandboxPolicy::build until one is installed).
SandboxPolicy active_policy();
void install_global_policy(SandboxPolicy policy);

// The installed mode (build until one is installed).
ExecutionMode current_mode();
void install_current_mode(ExecutionMode mode);

}  // namespace zovane::runtime::sandbox

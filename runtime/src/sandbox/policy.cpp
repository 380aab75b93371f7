/*
 * Defines the built-in sandbox policy of each mode, the path checks that tools make against a
 * policy, and the process-wide slots holding the installed policy and mode. A path check reduces
 * the path lexically and tests it against deny and allow entries resolved against the current
 * directory at each call. It falls back to the project access settings of the canonical current
 * directory.
 */
#include "sandbox/policy.hpp"


#include "error.hpp"
#include "path.hpp"
#include "sandbox/slot.hpp"
#include "settings/project_access.hpp"

namespace zovane::runtime::sandbox {

namespace path = platform::path;

namespace {

// Both slots are function-local statics built on first use; the policy slot starts as build(), in
// line with the mode slot's Build.
Slot<ExecutionMode>& mode_slot() {
    static Slot<ExecutionMode> slot(ExecutionMode::Build);
    return slot;
}

Slot<SandboxPolicy>& policy_slot() {
    static Slot<SandboxPolicy> slot(SandboxPolicy::build());
    return slot;
}

// Each entry is resolved on every call, so relative entries follow the current directory at the
// time of the check.
bool inside_any(const stdfs::path& p, const std::vector<std::string>& entries) {
    for (const auto& entry : entries)
        if (path::starts_with(p, resolve_policy_path(entry))) return true;
    return false;
}

}  // namespace

SandboxPolicy SandboxPolicy::readonly() {
    SandboxPolicy policy;
    policy.fs.read_paths.push_back(".");
    return policy;
}

// Reads and writes ".", allows search and fetch but not the browser, enables the shell and
// spawning, with 30 s and 512 MiB; the allow-list stays empty, so the shell admits any program.
SandboxPolicy SandboxPolicy::build() {
    SandboxPolicy policy = allow_path(SandboxPolicy{}, ".");
    policy.network.search_allowed = true;
    policy.network.fetch_allowed = true;
    policy.network.browser_allowed = false;
    policy.shell.enabled = true;
    policy.spawn_allowed = true;
    policy.timeout_ms = 30000;
    policy.max_memory_mb = 512;
    return policy;
}

// Build plus the browser, with 60 s and 1024 MiB.
SandboxPolicy SandboxPolicy::yolo() {
    SandboxPolicy policy = build();
    policy.network.browser_allowed = true;
    policy.timeout_ms = 60000;
    policy.max_memory_mb = 1024;
    return policy;
}

SandboxPolicy SandboxPolicy::for_mode(ExecutionMode mode) {
    switch (mode) {
        case ExecutionMode::Plan: {
            SandboxPolicy policy = readonly();
            policy.network.search_allowed = true;
            policy.timeout_ms = 15000;
            policy.max_memory_mb = 256;
            return policy;
        }
        case ExecutionMode::Build:
            return build();
        case ExecutionMode::Yolo:
            return yolo();
    }
    // Reached only for a mode value outside the three cases above.
    return build();
}

SandboxPolicy SandboxPolicy::allow_path(SandboxPolicy policy, std::string p) {
    policy.fs.read_paths.push_back(p);
    policy.fs.write_paths.push_back(std::move(p));
    return policy;
}

bool SandboxPolicy::check_path(const stdfs::path& p, bool write) const {
    // The mode lock is released before any list or file is looked at.
    if (current_mode() == ExecutionMode::Yolo) return true;
    try {
        const stdfs::path reduced = path::reduce(p);
        if (inside_any(reduced, fs.deny_paths)) return false;
        const auto& allowed = write ? fs.write_paths : fs.read_paths;
        if (allowed.empty()) return true;
        if (inside_any(reduced, allowed)) return true;

        // Reached only for paths outside both lists. The project access store of the canonical
        // current directory decides, and an exception from reduce, canonical or the store gives
        // false.
        const stdfs::path root = path::canonical(path::current_dir());
        return settings::ProjectAccessConfigStore::create(root).is_allowed_path(root, reduced);
    } catch (const std::exception&) {
        return false;
    }
}

bool SandboxPolicy::denies(const stdfs::path& p) const {
    // Returns at once when there are no deny entries; unlike check_path, an exception from reduce
    // is not caught.
    if (fs.deny_paths.empty() || current_mode() == ExecutionMode::Yolo) return false;
    return inside_any(path::reduce(p), fs.deny_paths);
}

stdfs::path resolve_policy_path(const stdfs::path& p) {
    if (p.is_absolute()) return path::reduce(p);
    std::error_code ec;
    const stdfs::path cwd = stdfs::current_path(ec);
    return path::reduce(ec ? p : cwd / p);
}

SandboxPolicy active_policy() { return policy_slot().get(); }

void install_global_policy(SandboxPolicy policy) { policy_slot().set(std::move(policy)); }

ExecutionMode current_mode() { return mode_slot().get(); }

void install_current_mode(ExecutionMode mode) { mode_slot().set(mode); }

}  // namespace zovane::runtime::sandbox

/*
 * Runs a tool's program either as a local child process or inside a `docker run` container, and a
 * process-wide slot holds whichever back end is active. The local back end checks the program's
 * first word against the shell policy, then starts it with the null device as input, an optional
 * time-out and capped output, and turns the process result into a SandboxOutput. The Docker back
 * end turns the policy's filesystem, network and memory settings into docker arguments. It then
 * hands the resulting `docker` command to a new local back end, so the policy check and the
 * process handling both happen there. SandboxExecutor installs a policy and a back end together.
 */
#include "sandbox/executor.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "error.hpp"
#include "logging.hpp"
#include "path.hpp"
#include "process.hpp"
#include "sandbox/slot.hpp"
#include "text.hpp"

namespace zovane::runtime::sandbox {

namespace {

namespace process = platform::process;
namespace log = platform::logging;
namespace text = platform::text;
using platform::Error;

// Function-local static: the slot is built on first use, holding a local back end, and every later
// call shares it.
Slot<std::shared_ptr<const SandboxBackend>>& backend_slot() {
    static Slot<std::shared_ptr<const SandboxBackend>> slot(std::make_shared<LocalSandboxBackend>());
    return slot;
}

// A list as a debugger shows it: ["a", "b \"c\""].
std::string debug_list(const std::vector<std::string>& items) {
    // Only quote, backslash, newline, carriage return and tab are escaped; every other byte,
    // including other control characters, is copied unchanged.
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += '"';
        for (char c : items[i]) {
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default: out += c;
            }
        }
        out += '"';
    }
    out += ']';
    return out;
}

// Takes the first whitespace-separated word, so "git status" is checked as "git"; an empty or
// all-whitespace program is returned unchanged.
std::string command_name(const std::string& program) {
    const auto words = text::split_whitespace(program);
    return words.empty() ? program : std::string(words.front());
}

// Far beyond any run; longer values would overflow the clock's arithmetic.
constexpr std::uint64_t longest_timeout_ms = 100ULL * 365 * 24 * 3600 * 1000;

// Decodes lossily instead of failing, so any host path can be formatted into log lines and mount
// arguments.
std::string path_text(const stdfs::path& p) { return text::lossy_utf8(p.native()); }

// The part of `p` below `base`, by whole components: nothing when `p` is not inside `base`,
// an empty list when it is `base` itself.
std::optional<std::vector<std::string>> rest_below(const stdfs::path& p, const stdfs::path& base) {
    // Compares whole components, so /work/app2 is not inside /work/app; p /work/app/src/x with
    // base /work/app gives [src, x].
    auto parts = platform::path::components(p);
    const auto base_parts = platform::path::components(base);
    if (base_parts.size() > parts.size() || !std::equal(base_parts.begin(), base_parts.end(), parts.begin()))
        return std::nullopt;
    parts.erase(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(base_parts.size()));
    return parts;
}

// Where a host path appears in the container: below the mount point when it lies inside the
// working directory, on the mount point when it is that directory, and at its own path when it
// lies outside (the mount point is already taken by the working directory).
std::string container_path(const stdfs::path& p, const stdfs::path& host_cwd, const std::string& mount_point) {
    // With host_cwd /home/u/proj and mount point "/workspace/", /home/u/proj/src gives
    // /workspace/src: trailing slashes are stripped from the mount point before the parts are
    // appended, though the directory itself maps to the mount point exactly as given.
    const auto rest = rest_below(p, host_cwd);
    if (!rest) return path_text(p);
    if (rest->empty()) return mount_point;
    std::string target = mount_point;
    while (!target.empty() && target.back() == '/') target.pop_back();
    for (const auto& part : *rest) {
        target += '/';
        target += part;
    }
    return target;
}

// Equality of component lists. It tells when a read path is also a write path, so the read-only
// mount can be left out.
bool same_components(const stdfs::path& a, const stdfs::path& b) {
    return platform::path::components(a) == platform::path::components(b);
}

// Prefix test by path::starts_with against each base; an empty base list matches nothing.
bool inside_any(const stdfs::path& p, const std::vector<stdfs::path>& bases) {
    return std::any_of(bases.begin(), bases.end(), [&](const auto& b) { return platform::path::starts_with(p, b); });
}

}  // namespace

SandboxOutput LocalSandboxBackend::execute_command(const SandboxPolicy& policy, const SandboxCommand& command) const {
    const std::string name = command_name(command.program);
    const auto& allowed = policy.shell.allowed_commands;
    // An empty allow-list admits any name; otherwise the first word must equal an entry exactly.
    const bool listed = allowed.empty() || std::find(allowed.begin(), allowed.end(), name) != allowed.end();
    // A disabled shell refuses even a listed command; the refusal is logged and thrown as an
    // Error, not returned as an output.
    if (!policy.shell.enabled || !listed) {
        log::warn(fmt::format("Sandbox blocked command: '{}' (policy: allowed_commands={})", name, debug_list(allowed)));
        throw Error::format("Command '{}' is not allowed by sandbox policy", name);
    }
    // Guarded so the argument list is formatted only when debug logging is on.
    if (log::enabled(log::Level::debug))
        log::debug(fmt::format("Sandbox executing: command='{}', args={}, timeout_ms={}", name,
                               debug_list(command.args), command.timeout_ms));

    // Without a cwd the child starts in this program's current directory, read at this moment.
    process::Command child{
        .program = command.program,
        .args = command.args,
        .cwd = command.cwd ? *command.cwd : platform::path::current_dir(),
    };
    process::Options options;
    // Never the user's terminal: the terminal UI runs tools while it owns it.
    options.input = process::Input::null_device();
    // Values at or above longest_timeout_ms leave options.timeout unset, so such a run has no time
    // limit at all.
    if (command.timeout_ms < longest_timeout_ms) options.timeout = std::chrono::milliseconds(command.timeout_ms);
    // Raw bytes, cut later on a character boundary of the decoded text: keep a little more.
    if (command.output_limit) options.out.max_bytes = options.err.max_bytes = *command.output_limit + 4;
    // Filled in by on_start for the later log lines; it stays 0 if the callback never runs.
    int pid = 0;
    options.on_start = [&](int started) {
        pid = started;
        log::info(fmt::format("Process spawned: command='{}', pid={}, timeout={}ms", name, pid, command.timeout_ms));
    };

    process::Result result;
    try {
        result = process::run(child, options);
    } catch (const Error& e) {
        // Rethrows only the root cause of the failure to start, dropping the context layered above
        // it.
        throw Error(e.root_cause());
    }

    // A timed-out run returns no output at all, not even what was read before the time-out, and
    // its exit code is -1.
    if (result.timed_out) {
        log::warn(fmt::format("Process timed out: command='{}', pid={}, timeout={}ms - killing process", name, pid,
                              command.timeout_ms));
        return {.stdout = {}, .stderr = {}, .exit_code = -1, .timed_out = true};
    }
    // Dropped counts are the total bytes read minus the bytes kept. With output_limit 100 the cap
    // is 104, so if 104 of 1000 stdout bytes are kept, 896 are reported dropped. A missing exit
    // code becomes -1.
    SandboxOutput out{
        .stdout = text::lossy_utf8(result.out),
        .stderr = text::lossy_utf8(result.err),
        .exit_code = result.exit_code ? *result.exit_code : -1,
        .timed_out = false,
        .stdout_dropped = result.out_total - result.out.size(),
        .stderr_dropped = result.err_total - result.err.size(),
    };
    // Comparing the optional with 0 is true only when an exit code exists and is zero, so a run
    // with no exit code is logged as a failure with exit_code -1.
    if (result.exit_code == 0)
        log::info(fmt::format("Process completed successfully: command='{}', pid={}, exit_code=0", name, pid));
    else
        log::warn(fmt::format("Process failed: command='{}', pid={}, exit_code={}, stderr='{}'", name, pid,
                              out.exit_code, text::trim(out.stderr)));
    return out;
}

// Any Error from starting `id` gives nothing, as a failing or silent run does; other exception
// types are not caught here.
std::optional<std::string> read_id_output(const std::string& flag) {
    try {
        const auto result = process::run(process::Command{.program = "id", .args = {flag}});
        if (!result.success()) return std::nullopt;
        std::string id(text::trim(text::lossy_utf8(result.out)));
        if (id.empty()) return std::nullopt;
        return id;
    } catch (const Error&) {
        return std::nullopt;
    }
}

stdfs::path resolve_policy_mount_path(const stdfs::path& p) {
    if (p.is_absolute()) return p;
    std::error_code ec;
    const stdfs::path cwd = stdfs::current_path(ec);
    return ec ? p : cwd / p;
}

// For host /home/u/proj/data, cwd /home/u/proj, mount point /workspace and read-only, the result
// is "-v" and "/home/u/proj/data:/workspace/data:ro".
std::vector<std::string> build_mount_arg(const stdfs::path& host_path, const stdfs::path& host_cwd,
                                         const std::string& mount_point, bool read_only) {
    return {"-v", fmt::format("{}:{}{}", path_text(host_path), container_path(host_path, host_cwd, mount_point),
                              read_only ? ":ro" : "")};
}

std::vector<std::string> DockerSandboxBackend::docker_args(const SandboxPolicy& policy,
                                                           const SandboxCommand& command) const {
    const auto& c = config_;
    // Checked first, so a missing image fails before anything else is done, the `id` calls
    // included.
    if (!c.image) throw Error("docker sandbox image is required");
    const stdfs::path host_cwd = platform::path::current_dir();
    const std::string mount_point = c.workspace_mount.value_or("/workspace");

    std::vector<std::string> args{"run", "--rm", "--user"};
    if (c.user) {
        args.push_back(*c.user);
    } else {
        // Without a configured user, the container runs as this process's uid:gid as `id` reports
        // them; each part falls back to the literal 65534 on its own when `id` gives nothing.
        args.push_back(fmt::format("{}:{}", read_id_output("-u").value_or("65534"), read_id_output("-g").value_or("65534")));
    }
    // The root filesystem is read-only unless the settings turn that off. A configured tmpfs list
    // replaces the default /tmp mount instead of adding to it.
    if (c.read_only_rootfs.value_or(true)) args.push_back("--read-only");
    if (c.tmpfs.empty()) {
        args.insert(args.end(), {"--tmpfs", "/tmp:rw,noexec,nosuid,size=64m"});
    } else {
        for (const auto& entry : c.tmpfs) args.insert(args.end(), {"--tmpfs", entry});
    }

    // Every policy path is resolved once, here. A read path under any deny entry is skipped, and
    // so is one equal to a write path, because the writable mount already covers it.
    std::vector<stdfs::path> denied;
    for (const auto& p : policy.fs.deny_paths) denied.push_back(resolve_policy_mount_path(p));
    std::vector<stdfs::path> writable;
    for (const auto& p : policy.fs.write_paths) writable.push_back(resolve_policy_mount_path(p));
    std::vector<std::vector<std::string>> mounts;
    for (const auto& p : policy.fs.read_paths) {
        const stdfs::path readable = resolve_policy_mount_path(p);
        if (inside_any(readable, denied)) continue;
        if (std::any_of(writable.begin(), writable.end(), [&](const auto& w) { return same_components(readable, w); }))
            continue;
        mounts.push_back(build_mount_arg(readable, host_cwd, mount_point, true));
    }
    // Write paths under a deny entry get no mount.
    for (const auto& w : writable) {
        if (inside_any(w, denied)) continue;
        mounts.push_back(build_mount_arg(w, host_cwd, mount_point, false));
    }
    // Sorting then unique drops identical -v pairs (same host, target and mode) and makes the
    // mount order independent of the order of the policy lists.
    std::sort(mounts.begin(), mounts.end());
    mounts.erase(std::unique(mounts.begin(), mounts.end()), mounts.end());
    for (auto& m : mounts) args.insert(args.end(), std::make_move_iterator(m.begin()), std::make_move_iterator(m.end()));

    args.push_back("-w");
    // A relative command cwd is joined onto the host working directory, then mapped the same way a
    // mount target is.
    if (command.cwd) {
        const stdfs::path cwd = command.cwd->is_absolute() ? *command.cwd : host_cwd / *command.cwd;
        args.push_back(container_path(cwd, host_cwd, mount_point));
    } else {
        args.push_back(mount_point);
    }

    args.push_back("--network");
    const auto& net = policy.network;
    // A configured network mode wins; otherwise "bridge" when search, fetch or browser access is
    // allowed, else "none".
    args.push_back(c.network_mode ? *c.network_mode
                   : (net.search_allowed || net.fetch_allowed || net.browser_allowed) ? "bridge"
                                                                                        : "none");
    // A configured memory string wins over the policy's megabytes; max_memory_mb 512 gives
    // "--memory 512m".
    if (c.memory) {
        args.insert(args.end(), {"--memory", *c.memory});
    } else if (policy.max_memory_mb) {
        args.insert(args.end(), {"--memory", fmt::format("{}m", *policy.max_memory_mb)});
    }
    if (c.cpus) args.insert(args.end(), {"--cpus", *c.cpus});
    args.push_back(*c.image);

    // The program's own executable (task.spawn starts it by its full path) is "zovane" in the
    // container. Its file name must match whole: "foo-zovane" is another program.
    std::string program = command.program;
    // When the current executable cannot be found, the program passes through unchanged.
    if (const auto exe = platform::path::current_exe()) {
        const stdfs::path given(command.program);
        // Matches either the executable's full path, or any given path whose file name equals the
        // executable's file name.
        if (command.program == path_text(*exe) ||
            (given.has_filename() && given.filename().native() == exe->filename().native()))
            program = "zovane";
    }
    args.push_back(std::move(program));
    args.insert(args.end(), command.args.begin(), command.args.end());
    return args;
}

SandboxOutput DockerSandboxBackend::execute_command(const SandboxPolicy& policy, const SandboxCommand& command) const {
    // The inner command has no cwd, so docker runs in this program's current directory while -w
    // sets the directory inside the container. The local back end's shell check then applies to
    // the name "docker".
    SandboxCommand docker{.program = "docker", .args = docker_args(policy, command), .cwd = std::nullopt,
                          .timeout_ms = command.timeout_ms, .output_limit = command.output_limit};
    return LocalSandboxBackend().execute_command(policy, docker);
}

// Hands out a copy of the shared pointer taken under the slot's read lock.
std::shared_ptr<const SandboxBackend> active_backend() { return backend_slot().get(); }

void install_global_backend(std::shared_ptr<const SandboxBackend> backend) {
    // A null back end is dropped silently, leaving the installed one in place.
    if (backend) backend_slot().set(std::move(backend));
}

// Creating an executor installs both values process-wide as a side effect; the returned struct
// holds the same policy and pointer.
SandboxExecutor SandboxExecutor::with_backend(SandboxPolicy policy, std::shared_ptr<const SandboxBackend> backend) {
    install_global_policy(policy);
    install_global_backend(backend);
    return {std::move(policy), std::move(backend)};
}

SandboxExecutor SandboxExecutor::create(SandboxPolicy policy) {
    return with_backend(std::move(policy), std::make_shared<LocalSandboxBackend>());
}

}  // namespace zovane::runtime::sandbox

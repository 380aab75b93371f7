#pragma once
// What runs a tool's program under the sandbox: the command, its result, the back-end interface
// with its two implementations (local child processes and throw-away containers), the
// process-wide slot of the installed back end (the local one until another is installed), and
// the executor that installs a policy and a back end together.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sandbox/policy.hpp"
#include "settings/sandbox_config.hpp"

namespace zovane::runtime::sandbox {

struct SandboxCommand {
    std::string program;            // a name looked up on PATH, or a path; never a shell line
    std::vector<std::string> args;  // passed one by one as they stand
    std::optional<stdfs::path> cwd;  // absent: the program's current directory at the run
    std::uint64_t timeout_ms = 0;   // the only time-out a back end applies
    // Keep about this many bytes of each output (a few more, so a character cut there can be
    // told apart); the rest is read, counted and dropped. Absent: everything is kept.
    std::optional<std::size_t> output_limit;

    bool operator==(const SandboxCommand&) const = default;
};

struct SandboxOutput {
    std::string stdout;  // decoded as UTF-8, invalid sequences as U+FFFD
    std::string stderr;
    std::int32_t exit_code = 0;  // -1 when a signal ended the child, and after a time-out
    bool timed_out = false;
    // Bytes beyond the command's output_limit, read and counted but not kept.
    std::uint64_t stdout_dropped = 0;
    std::uint64_t stderr_dropped = 0;

    bool operator==(const SandboxOutput&) const = default;
};

// Runs one command under a policy. Implementations are shared between threads and must allow
// concurrent calls. A run that started and ended, whatever its exit code, is a result; an
// Error means it could not be run.
class SandboxBackend {
public:
    virtual ~SandboxBackend() = default;
    virtual SandboxOutput execute_command(const SandboxPolicy& policy, const SandboxCommand& command) const = 0;
};

// Runs the command as a child process of this program, after checking its first word against
// the policy's shell settings. The child's standard input is the null device, its environment
// ours; on a time-out its whole process group is killed and its output dropped.
class LocalSandboxBackend final : public SandboxBackend {
public:
    SandboxOutput execute_command(const SandboxPolicy& policy, const SandboxCommand& command) const override;
};

// Runs each command in a throw-away container: `docker run` with the policy's paths as bind
// mounts, its network flags and memory limit, started through the local back end (so "docker"
// itself must pass the shell settings). Holds the settings exactly as the file gave them.
class DockerSandboxBackend final : public SandboxBackend {
public:
    explicit DockerSandboxBackend(settings::DockerSandboxConfig config) : config_(std::move(config)) {}
    SandboxOutput execute_command(const SandboxPolicy& policy, const SandboxCommand& command) const override;

    // The arguments of `docker` for one command, without running it.
    std::vector<std::string> docker_args(const SandboxPolicy& policy, const SandboxCommand& command) const;

    const settings::DockerSandboxConfig& config() const { return config_; }

private:
    settings::DockerSandboxConfig config_;
};

// What `id` prints for `flag` ("-u" or "-g"), trimmed; nothing when it cannot start, fails or
// prints nothing.
std::optional<std::string> read_id_output(const std::string& flag);
// Absolute unchanged; relative joined onto the current directory (kept relative when that
// cannot be read). Not normalised: "." becomes "<cwd>/.".
stdfs::path resolve_policy_mount_path(const stdfs::path& path);
// "-v" and "{host}:{target}" (":ro" appended when read-only). A host path inside the working
// directory goes below the mount point, the directory itself onto it, and a path outside it to
// its own absolute path in the container.
std::vector<std::string> build_mount_arg(const stdfs::path& host_path, const stdfs::path& host_cwd,
                                         const std::string& mount_point, bool read_only);

// A new reference to the installed back end; never null.
std::shared_ptr<const SandboxBackend> active_backend();
// Null is ignored: the slot always holds a back end.
void install_global_backend(std::shared_ptr<const SandboxBackend> backend);

// A policy paired with a back end. Building one installs both in the process-wide slots, the
// policy first; the execution mode is left alone.
struct SandboxExecutor {
    SandboxPolicy policy;
    std::shared_ptr<const SandboxBackend> backend;

    static SandboxExecutor with_backend(SandboxPolicy policy, std::shared_ptr<const SandboxBackend> backend);
    // With a new local back end.
    static SandboxExecutor create(SandboxPolicy policy);
};

}  // namespace zovane::runtime::sandbox

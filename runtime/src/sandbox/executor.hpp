#pragma once
// What runs a tool's program under the sandbox: the command, its result, the back-end interface
// and the process-wide slot of the installed back end.
//
// No back end is built yet: the slot starts empty (active_backend gives a null handle) until
// the local back end exists; callers must treat a null handle as "no back end".
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sandbox/policy.hpp"

namespace zovane::runtime::sandbox {

struct SandboxCommand {
    std::string program;            // a name looked up on PATH, or a path; never a shell line
    std::vector<std::string> args;  // passed one by one as they stand
    std::optional<stdfs::path> cwd;  // absent: the program's current directory at the run
    std::uint64_t timeout_ms = 0;   // the only time-out a back end applies

    bool operator==(const SandboxCommand&) const = default;
};

struct SandboxOutput {
    std::string stdout;  // decoded as UTF-8, invalid sequences as U+FFFD
    std::string stderr;
    std::int32_t exit_code = 0;  // -1 when a signal ended the child, and after a time-out
    bool timed_out = false;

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

// A new reference to the installed back end.
std::shared_ptr<const SandboxBackend> active_backend();
void install_global_backend(std::shared_ptr<const SandboxBackend> backend);

}  // namespace zovane::runtime::sandbox

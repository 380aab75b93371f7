#pragma once
// The one process runner: a program and its argument vector (never through a shell), its working
// directory and environment, standard input from the null device, a text or ours, both output
// pipes read together with byte caps, and a time-out or cancellation that kills the child's whole
// process group. A second form hands standard output over line by line as it arrives.
//
// The child gets only descriptors 0, 1 and 2, an empty signal mask and SIGPIPE at its default.
// Several threads may run processes at once; a child that stops reading its input never raises
// SIGPIPE in this process.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"

namespace zovane::platform::process {

namespace stdfs = std::filesystem;

struct Command {
    // A path when it holds a "/" (a relative one is taken from the child's working directory),
    // otherwise a name looked up on the PATH of the child's environment.
    std::string program;
    // Without the program name, passed as they stand.
    std::vector<std::string> args;
    // Absent: this process's current directory.
    std::optional<stdfs::path> cwd;
    // Start from an empty environment instead of this process's.
    bool clear_env = false;
    // Changes to the environment: a value sets the variable, nothing removes it.
    std::map<std::string, std::optional<std::string>> env;
};

enum class InputKind { Null, Text, Inherit };

struct Input {
    InputKind kind = InputKind::Null;
    // For Text: written to the child, then its input is closed. Written while the outputs are
    // read, so neither side can block the other.
    std::string text;

    static Input null_device() { return {}; }
    static Input piped(std::string text) { return {InputKind::Text, std::move(text)}; }
    static Input inherited() { return {InputKind::Inherit, {}}; }
};

struct OutputOptions {
    // Leave the stream attached to this process's own instead of a pipe; nothing is captured.
    bool inherit = false;
    // Keep at most this many bytes. The rest is still read, so the child never blocks on a full
    // pipe, and dropped; the result says the output was cut.
    std::optional<std::size_t> max_bytes;
    // A cut output ends on a UTF-8 character boundary (text::cut_bytes), so it can hold fewer
    // than max_bytes bytes.
    bool whole_chars = false;
};

struct Options {
    Input input;
    OutputOptions out;
    OutputOptions err;
    // From the start; when it passes the process group is killed and the call returns at once,
    // whatever still holds the pipes open.
    std::optional<std::chrono::milliseconds> timeout;
    // A stop request kills the process group as the time-out does.
    std::stop_token stop;
    // The child leads its own process group, which the time-out and a stop kill whole. Off only
    // for a child that must stay in our group, such as one that changes the terminal's settings;
    // then only the child itself is killed.
    bool own_process_group = true;
    // Called with the child's process id (also its group's) once it has started.
    std::function<void(int pid)> on_start;
};

struct Result {
    // Set when the child exited; exactly one of the two is set.
    std::optional<int> exit_code;
    // Set when a signal ended it (SIGKILL after a time-out or a stop).
    std::optional<int> term_signal;
    bool timed_out = false;
    bool stopped = false;
    // What was read of each piped output, cut as the options say; after a time-out or a stop,
    // what had arrived by then.
    std::string out;
    std::string err;
    bool out_cut = false;
    bool err_cut = false;
    // How many bytes each piped output carried in all, kept or not.
    std::uint64_t out_total = 0;
    std::uint64_t err_total = 0;

    bool success() const noexcept { return exit_code == 0; }
};

// The child could not be started: no such program, not executable, no working directory.
// Shows as "failed to start {program}" over the system's message (root_cause()).
class StartError : public Error {
public:
    StartError(int error_number, std::string message) : Error(std::move(message)), errno_(error_number) {}
    int error_number() const noexcept { return errno_; }

private:
    int errno_;
};

// Runs the command to its end (or its time-out or stop). After the child ends, output that a
// background grandchild keeps open is read for a short grace period only. The child is always
// reaped before this returns, also when it throws. Throws StartError when the child cannot be
// started, Error for a failure of the system while it runs.
Result run(const Command& command, const Options& options = {});

// Each complete line of standard output, without its "\n"; at the end a last line that has
// none, if any.
using LineCallback = std::function<void(std::string_view line)>;

// As run, handing each line of standard output to `on_line` as it arrives; the lines are also
// collected in Result::out (within its cap). An exception from `on_line` kills the process group
// and leaves this function. Standard output cannot be inherited here.
Result run_lines(const Command& command, const LineCallback& on_line, const Options& options = {});

// Where `name` would be started from: the first executable file on this process's PATH, or
// `name` itself when it holds a "/" and is executable.
std::optional<stdfs::path> find_program(std::string_view name);
// The same on the given colon-separated list of folders.
std::optional<stdfs::path> find_program(std::string_view name, std::string_view path_list);

}  // namespace zovane::platform::process

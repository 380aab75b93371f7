#pragma once
// One task run's child process: the program itself in JSON-stream mode, started through the one
// process runner in a process group of its own, and the chat thread that reads it. Both output
// pipes are read together, so a child that fills its standard error never stalls; stream lines
// are forwarded to the UI as they arrive; the whole run is bounded in time.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tui/state.hpp"
#include "tui/stream_reader.hpp"

namespace zovane::cli::tui {

inline constexpr std::chrono::seconds task_time_limit{180};

// What the chat thread starts.
struct ChildCommand {
    stdfs::path program;
    std::vector<std::string> args;
    stdfs::path cwd;
    std::chrono::milliseconds time_limit = task_time_limit;
};

// "zovane" beside `exe` when something is there, else `exe` itself.
stdfs::path child_program_beside(const stdfs::path& exe);
// The same for the running program; nothing when its path cannot be found.
std::optional<stdfs::path> child_program();

std::string_view approval_flag(ApprovalKind kind);
// The workspace's max_iterations, 0 read as 1; 6 when the settings cannot be read.
std::uint64_t child_max_iterations(const stdfs::path& workspace);
// prompt, "--mode", mode, approval flag, "--max-iterations", N, "--json-stream".
std::vector<std::string> child_arguments(std::string prompt, ExecutionMode mode, ApprovalKind approval,
                                         std::uint64_t max_iterations);

// The chat thread's body: runs the child to its end, sending a StreamChunk for each streamed
// piece, and returns the run result. A stop of `child.stop` kills the child's process group.
ChildRunResult execute_user_message_in_background(const ChildCommand& command, RunningChild& child,
                                                  const ResultSender& sender, std::uint64_t task_id,
                                                  const RawLogWriter& raw_log);

// Starts the chat thread, which sends one ChatCompleted for the message when the run ends.
void spawn_chat_task(App& app, ChildCommand command, std::shared_ptr<RunningChild> child, std::uint64_t task_id,
                     std::string message, std::optional<LoopState> loop_state);

}  // namespace zovane::cli::tui

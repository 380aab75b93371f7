/*
 * Runs one chat message in a child process of the CLI and turns what it prints into a
 * ChildRunResult. spawn_chat_task starts a streaming worker thread that calls
 * execute_user_message_in_background, which runs the child with the arguments from
 * child_arguments, forwards each streamed chunk to the UI as it arrives, and records the pid and
 * reaped state in the shared RunningChild under its mutex. When the child ends the worker sends
 * one ChatCompleted carrying the parsed result; stopping the worker requests the child's stop.
 */
#include "tui/task_run.hpp"

#include <fmt/format.h>

#include <mutex>
#include <system_error>
#include <utility>

#include "cmd/config/mod.hpp"
#include "path.hpp"
#include "process.hpp"
#include "text.hpp"
#include "tui/app_helpers.hpp"
#include "tui/workers.hpp"

namespace zovane::cli::tui {

namespace process = platform::process;

namespace {

ChildRunResult failure(std::string text) {
    ChildRunResult r;
    r.text = std::move(text);
    return r;
}

}  // namespace

// Prefers a file named zovane beside the executable; a status error or a missing file falls back
// to the executable itself.
stdfs::path child_program_beside(const stdfs::path& exe) {
    stdfs::path sibling = exe.parent_path() / "zovane";
    std::error_code ec;
    const auto st = stdfs::status(sibling, ec);
    if (ec || !stdfs::exists(st)) return exe;
    return sibling;
}

std::optional<stdfs::path> child_program() {
    const auto exe = platform::path::current_exe();
    if (!exe) return std::nullopt;
    return child_program_beside(*exe);
}

// Prompt, and any value the switch does not name, give --prompt.
std::string_view approval_flag(ApprovalKind kind) {
    switch (kind) {
        case ApprovalKind::Approve: return "--approve";
        case ApprovalKind::Deny: return "--deny";
        case ApprovalKind::Prompt: break;
    }
    return "--prompt";
}

// A configured 0 becomes 1 so the child runs at least one iteration; a config error gives 6.
std::uint64_t child_max_iterations(const stdfs::path& workspace) {
    try {
        const std::uint64_t n = cmd::config::effective_config(workspace).max_iterations;
        return n == 0 ? 1 : n;
    } catch (const std::exception&) {
        return 6;
    }
}

// The prompt is the first positional argument; --json-stream makes the child print the stream
// lines that stream_chunk_text reads.
std::vector<std::string> child_arguments(std::string prompt, ExecutionMode mode, ApprovalKind approval,
                                         std::uint64_t max_iterations) {
    return {std::move(prompt),
            "--mode",
            std::string(mode_name(mode)),
            std::string(approval_flag(approval)),
            "--max-iterations",
            std::to_string(max_iterations),
            "--json-stream"};
}

ChildRunResult execute_user_message_in_background(const ChildCommand& command, RunningChild& child,
                                                  const ResultSender& sender, std::uint64_t task_id,
                                                  const RawLogWriter& raw_log) {
    process::Command cmd{.program = command.program.string(), .args = command.args, .cwd = command.cwd};
    process::Options options;
    // The child shares the terminal's stdin, runs in its own process group and ends on the stop
    // token or time limit.
    options.input = process::Input::inherited();
    options.timeout = command.time_limit;
    options.stop = child.stop.get_token();
    options.own_process_group = true;
    options.on_start = [&child](int pid) {
        // The pid is written under the shared mutex because the worker thread sets it while other
        // threads hold the same RunningChild.
        std::lock_guard lock(child.mutex);
        child.pid = pid;
    };
    // Non-chunk lines are ignored here; the full output is still collected in result.out for
    // parsing at the end.
    const auto on_line = [&](std::string_view line) {
        if (auto chunk = stream_chunk_text(line)) {
            sender.send(async_result::StreamChunk{std::move(*chunk), task_id});
        }
    };

    process::Result result;
    std::optional<std::string> early;
    try {
        result = process::run_lines(cmd, on_line, options);
    } catch (const process::StartError&) {
        early = "任务执行失败: 无法启动后台执行进程";
    } catch (const std::exception&) {
        // The runner has killed and reaped the child before it threw.
        early = "任务执行失败: 读取后台输出失败";
    }
    {
        // Marked reaped on every path, failures included, once run_lines has returned or thrown.
        std::lock_guard lock(child.mutex);
        child.reaped = true;
    }
    if (early) return failure(std::move(*early));
    if (result.timed_out) {
        // Whole seconds, truncated: a limit of 90500 ms reports 90.
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(command.time_limit).count();
        return failure(fmt::format("任务执行失败: 后台任务超过 {} 秒仍未完成，已自动终止。", seconds));
    }
    const ChildExit exit{result.exit_code, result.term_signal};
    return parse_background_task_output(platform::text::lossy_utf8(result.out), platform::text::lossy_utf8(result.err),
                                        exit, raw_log);
}

void spawn_chat_task(App& app, ChildCommand command, std::shared_ptr<RunningChild> child, std::uint64_t task_id,
                     std::string message, std::optional<LoopState> loop_state) {
    spawn_streaming_worker(app, [command = std::move(command), child = std::move(child), task_id,
                                 message = std::move(message),
                                 loop_state = std::move(loop_state)](std::stop_token stop, const ResultSender& sender) {
        // The UI ending stops this thread; that kills the child.
        std::stop_callback on_stop(stop, [&child] { child->stop.request_stop(); });
        ChildRunResult result = execute_user_message_in_background(command, *child, sender, task_id, append_raw_log);
        // The message and loop state go back with the result so the UI can continue the run they
        // belong to.
        sender.send(async_result::ChatCompleted{message, task_id, loop_state, std::move(result)});
    });
}

}  // namespace zovane::cli::tui

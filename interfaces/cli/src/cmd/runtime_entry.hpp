#pragma once
// The one-shot task run: `zovane "<task>"` reads piped standard input, runs the task pipeline and
// prints the streamed text and a short report, one JSON record (--json), or one marker line per
// streamed piece followed by that record (--json-stream, which the terminal UI reads back).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmd/arg_parser.hpp"
#include "events.hpp"
#include "execution/run.hpp"
#include "json/tree.hpp"
#include "model/provider/chat_response.hpp"
#include "runner/output.hpp"
#include "schema/plan.hpp"

namespace zovane::cli::cmd::runtime_entry {

// Put before the compact JSON of every streamed piece in the --json-stream form.
inline constexpr std::string_view stream_marker = "__ZOVANE_STREAM__";

// The result record of a task run, all 17 keys always written, in this order.
struct CliResponse {
    std::string prompt;
    ExecutionMode mode = ExecutionMode::Build;
    std::uint64_t max_iterations = 1;
    std::vector<std::string> tools;
    std::string workspace;
    kernel::schema::Plan plan;
    std::vector<kernel::event::Event> events;
    std::vector<runner::ToolResult> tool_results;
    std::optional<std::string> stdin_preview;
    std::optional<std::string> provider_response;  // null when the provider call failed
    kernel::execution::TaskRunState state = kernel::execution::TaskRunState::Failed;
    kernel::execution::TaskRun task_run;
    std::optional<platform::json::Tree> pending_question;
    std::optional<kernel::model::provider::ChatUsage> usage;
    std::uint64_t api_duration_ms = 0;
    std::uint64_t tool_duration_ms = 0;
    std::uint64_t total_duration_ms = 0;

    bool operator==(const CliResponse&) const = default;
};

CliResponse make_response(runner::RunnerOutput output, std::uint64_t max_iterations,
                          const std::optional<std::string>& piped_input);

// `stream_marker`, {"content":piece,"type":"chunk"} compact, and a line feed.
std::string stream_line(std::string_view piece);

// What was read from a standard input that is not a terminal, as the task's piped input:
// nothing when it is blank; invalid UTF-8 becomes U+FFFD so that every request body is UTF-8.
std::optional<std::string> piped_input(std::string_view read);
// Reads standard input to its end unless it is a terminal. Error when reading fails.
std::optional<std::string> read_stdin_if_needed();

// Trimmed, cut to 80 characters with "..." when more follow.
std::string preview(std::string_view text);

// The command behind a task run. The exit status does not tell the run's state: a failed
// provider call or a pending question is in the output.
void run_task(const CliOptions& options);

}  // namespace zovane::cli::cmd::runtime_entry

ZOVANE_JSON_DECLARE(zovane::cli::cmd::runtime_entry::CliResponse);

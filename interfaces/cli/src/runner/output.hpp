#pragma once
// The result of one task run and the small pieces around it: the reported tool results, the two
// text reports, the one-line summary of a tool's output, the 80-character preview and the
// millisecond count of every duration.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "events.hpp"
#include "execution/report.hpp"
#include "execution/run.hpp"
#include "json/tree.hpp"
#include "stores/learning.hpp"
#include "model/provider/chat_response.hpp"
#include "schema/plan.hpp"
#include "schema/task.hpp"

namespace zovane::cli::runner {

using kernel::execution::ExecutionReport;
using kernel::execution::TaskRun;
using kernel::execution::TaskRunState;
using kernel::model::provider::ChatUsage;
using kernel::schema::ExecutionMode;
using kernel::schema::Plan;

// The model's answer, or the text of a failed call. A failure's text is never taken for an
// answer, whatever it says.
class ProviderResponse {
public:
    static ProviderResponse answer(std::string text) { return ProviderResponse(true, std::move(text)); }
    static ProviderResponse failure(std::string text) { return ProviderResponse(false, std::move(text)); }

    bool is_answer() const { return answer_; }
    const std::string& text() const { return text_; }

    bool operator==(const ProviderResponse&) const = default;

private:
    ProviderResponse(bool answer, std::string text) : answer_(answer), text_(std::move(text)) {}
    bool answer_;
    std::string text_;
};

// One executed tool call as a run reports it.
struct ToolResult {
    std::uint64_t iteration = 0;
    std::uint64_t step_id = 0;  // 0: no step
    std::string name;
    bool success = false;
    std::string summary;

    bool operator==(const ToolResult&) const = default;
};

struct RunnerOutput {
    ProviderResponse provider_response = ProviderResponse::failure("");
    std::string prompt;  // after skill expansion, without the piped input
    ExecutionMode mode = ExecutionMode::Build;
    std::uint64_t max_iterations = 1;
    std::vector<std::string> tools;
    std::string workspace;
    Plan plan;
    std::vector<kernel::event::Event> events;
    std::vector<ToolResult> tool_results;
    std::vector<learning::LearnedFact> learned_facts;
    TaskRun task_run;
    std::optional<ChatUsage> usage;
    std::optional<platform::json::Tree> pending_question;
    std::uint64_t api_duration_ms = 0;
    std::uint64_t tool_duration_ms = 0;
    std::uint64_t total_duration_ms = 0;
    // The model of the last attempt as its model-health key ("provider/model"); empty when no
    // model was tried. Not part of the result record.
    std::string attempted_model;

    // The output of an orchestrated run: tools and results from the report's tool records, its
    // plan (or the empty one) and events; the provider outcome says no provider was called.
    static RunnerOutput from_execution_report(const ExecutionReport& report, std::string prompt, ExecutionMode mode,
                                              std::uint64_t max_iterations, std::string workspace);
};

// The task-run state as reports show it: "Failed" when the snapshot has none.
TaskRunState shown_state(const TaskRun& run);

// The full report of an orchestrated run; lines joined by "\n", none after the last.
std::string format_output(const RunnerOutput& output);
// The short report after streamed text: the state, a pending question, tool results and the
// tool, done and error events.
std::string format_stream_tail(const RunnerOutput& output);
// The line a text-mode caller writes to standard error after the report, so that its standard
// output stays as it is: "Model: {}" naming the model that answered, or the failure text of a
// failed run; nothing otherwise.
std::optional<std::string> run_notice(const RunnerOutput& output);

// "[source] " when the value names a non-empty source, then the preview of its "content" member
// (or of the whole value) as compact JSON; "" for null.
std::string summarize_tool_output(const platform::json::Tree& value);

// Trimmed, then cut to 80 characters with "..." when more follow.
std::string preview(std::string_view text);

// Whole milliseconds; a negative duration counts as 0.
std::uint64_t elapsed_ms(std::chrono::nanoseconds duration);

}  // namespace zovane::cli::runner

ZOVANE_JSON_DECLARE(zovane::cli::runner::ToolResult);

/*
 * Turns a finished run into the text the CLI shows. RunnerOutput is filled by the pipeline or, for
 * orchestrated runs, from an ExecutionReport. format_output and format_stream_tail then walk it
 * through the same line helpers, which append to one vector that is finally joined by newlines.
 * Tool outputs and pending questions pass through summarize_tool_output, so long values are cut to
 * a short preview.
 */
#include "runner/output.hpp"

#include <fmt/format.h>

#include "json/codec.hpp"
#include "run/run.hpp"
#include "text.hpp"

namespace zovane::platform::json {
ZOVANE_JSON_RECORD(cli::runner::ToolResult, "ToolResult", Kernel,
                   field("iteration", &T::iteration),
                   field("step_id", &T::step_id),
                   field("name", &T::name),
                   field("success", &T::success),
                   field("summary", &T::summary));
}  // namespace zovane::platform::json

ZOVANE_JSON_RECORD_CODEC(zovane::cli::runner::ToolResult)

namespace zovane::cli::runner {

namespace json = platform::json;
using kernel::event::Event;

namespace {

constexpr std::size_t preview_chars = 80;

// An answer gets its own heading, with the text kept whole on the next line; a failure fits on one
// "Provider: ..." line.
void push_provider_lines(std::vector<std::string>& lines, const ProviderResponse& response) {
    if (response.is_answer()) {
        lines.emplace_back("Provider Response:");
        lines.push_back(response.text());
    } else {
        lines.push_back(fmt::format("Provider: {}", response.text()));
    }
}

// State comes through shown_state, so a snapshot without a state prints as Failed; the pending
// question is shown only as its preview summary.
void push_state_lines(std::vector<std::string>& lines, const RunnerOutput& output) {
    lines.push_back(fmt::format("State: {}", kernel::execution::display_text(shown_state(output.task_run))));
    if (output.pending_question) {
        lines.emplace_back("Pending Question:");
        lines.push_back(summarize_tool_output(*output.pending_question));
    }
}

// Adds nothing, not even the heading, when the run made no tool calls; each line shows OK or FAIL
// from the success flag.
void push_tool_results(std::vector<std::string>& lines, const RunnerOutput& output) {
    if (output.tool_results.empty()) return;
    lines.emplace_back("Tool Results:");
    for (const auto& r : output.tool_results)
        lines.push_back(fmt::format("  Step {} - {}: {} - {}", r.step_id, r.name, r.success ? "OK" : "FAIL", r.summary));
}

// The event's line; message and thinking lines only with `chatter`.
std::optional<std::string> event_line(const Event& event, bool chatter) {
    // Each kind is tested in turn. Without chatter, a message or thinking event falls out of the
    // chain and yields nothing, as does any kind not listed.
    if (const auto* m = event.get_if<Event::Message>()) {
        if (chatter) return fmt::format("  MSG: {}", m->content);
    } else if (const auto* t = event.get_if<Event::Thinking>()) {
        if (chatter) return fmt::format("  THINK: {}", t->content);
    } else if (const auto* s = event.get_if<Event::ToolCallStarted>()) {
        return fmt::format("  TOOL_START: {}", s->name);
    } else if (const auto* f = event.get_if<Event::ToolCallFinished>()) {
        return fmt::format("  TOOL_END: {} ({}) {}", f->name, f->success ? "ok" : "fail",
                           summarize_tool_output(f->output));
    } else if (const auto* d = event.get_if<Event::Done>()) {
        return fmt::format("  DONE: {}", d->summary);
    } else if (const auto* e = event.get_if<Event::Error>()) {
        return fmt::format("  ERROR: {}", e->message);
    }
    return std::nullopt;
}

std::string join_lines(const std::vector<std::string>& lines) { return fmt::format("{}", fmt::join(lines, "\n")); }

// A value that fails to serialise gives an empty string instead of an exception, so the summary
// keeps at most its source prefix.
std::string compact_or_empty(const json::Tree& value) {
    try {
        return json::dump(value);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

// Fills the same output shape the pipeline fills: the task run is inferred from the report, and
// each tool record becomes one tool name and one result. The prompt is moved only after the task
// run and the fallback plan have used it.
RunnerOutput RunnerOutput::from_execution_report(const ExecutionReport& report, std::string prompt,
                                                 ExecutionMode mode, std::uint64_t max_iterations,
                                                 std::string workspace) {
    RunnerOutput out;
    const TaskRunState state = runtime::run::infer_task_run_state(report);
    out.task_run = runtime::run::task_run_from_report(std::nullopt, mode, prompt, report, state);
    for (const auto& record : report.tool_records) {
        out.tools.push_back(record.tool_name);
        out.tool_results.push_back(ToolResult{.iteration = 0,
                                              .step_id = record.step_id.value_or(0),
                                              .name = record.tool_name,
                                              .success = record.success,
                                              .summary = record.success ? "success" : "failed"});
    }
    // Without a report plan the output still has one: the prompt as task, no steps and the mode's
    // display text.
    out.plan = report.plan ? *report.plan
                           : Plan{.task = prompt, .steps = {}, .mode = std::string(kernel::schema::display_text(mode))};
    out.events = report.events;
    // A failure response marks that no model answered, so the report prints it as a one-line
    // Provider line.
    out.provider_response = ProviderResponse::failure("orchestrator mode does not call provider");
    out.prompt = std::move(prompt);
    out.mode = mode;
    out.max_iterations = max_iterations;
    out.workspace = std::move(workspace);
    return out;
}

TaskRunState shown_state(const TaskRun& run) { return run.state.value_or(TaskRunState::Failed); }

// Sections come in a fixed order. Plan and Events headings always appear, even when empty; Learned
// Facts and Tool Results appear only when they have entries.
std::string format_output(const RunnerOutput& output) {
    std::vector<std::string> lines;
    lines.emplace_back("ZoVane");
    lines.push_back(fmt::format("Mode: {}", kernel::schema::debug_text(output.mode)));
    lines.push_back(fmt::format("Max Iterations: {}", output.max_iterations));
    lines.push_back(fmt::format("Task: {}", output.prompt));
    lines.push_back(fmt::format("Workspace: {}", output.workspace));
    lines.push_back(fmt::format("Tools: {}", fmt::join(output.tools, ", ")));
    push_provider_lines(lines, output.provider_response);
    push_state_lines(lines, output);
    if (!output.learned_facts.empty()) {
        lines.emplace_back("Learned Facts:");
        for (const auto& fact : output.learned_facts)
            lines.push_back(fmt::format("  - {}: {}", json::enum_name(fact.kind), fact.content));
    }
    lines.emplace_back("Plan:");
    for (const auto& step : output.plan.steps)
        lines.push_back(fmt::format("  {}. {} [{}]", step.id, step.description, kernel::schema::debug_text(step.status)));
    push_tool_results(lines, output);
    lines.emplace_back("Events:");
    for (const auto& event : output.events)
        if (auto line = event_line(event, true)) lines.push_back(std::move(*line));
    return join_lines(lines);
}

// Shows the same state and tool lines as the full report, but lists events without chatter and
// adds an Events heading only when there are events.
std::string format_stream_tail(const RunnerOutput& output) {
    std::vector<std::string> lines;
    push_state_lines(lines, output);
    push_tool_results(lines, output);
    if (!output.events.empty()) {
        lines.emplace_back("Events:");
        for (const auto& event : output.events)
            if (auto line = event_line(event, false)) lines.push_back(std::move(*line));
    }
    return join_lines(lines);
}

// An answer yields the model line only when a model was recorded. A failed response yields its
// text only when the shown state is Failed and the text is not empty, so a run waiting for the
// user prints no notice.
std::optional<std::string> run_notice(const RunnerOutput& output) {
    if (output.provider_response.is_answer()) {
        if (output.attempted_model.empty()) return std::nullopt;
        return fmt::format("Model: {}", output.attempted_model);
    }
    if (shown_state(output.task_run) != TaskRunState::Failed || output.provider_response.text().empty())
        return std::nullopt;
    return output.provider_response.text();
}

std::string summarize_tool_output(const json::Tree& value) {
    if (value.is_null()) return {};
    std::string prefix;
    const json::Tree* body = &value;
    if (value.is_object()) {
        // Only a non-empty string source makes a prefix. For {"source":"web","content":"hi"} the
        // result is [web] "hi": the content is dumped as compact JSON, quotes included.
        if (auto source = value.find("source"); source != value.end() && source->is_string()) {
            const auto& s = source->get_ref<const std::string&>();
            if (!s.empty()) prefix = fmt::format("[{}] ", s);
        }
        // A present content member becomes the body whatever its type, even null, which then dumps
        // as null.
        if (auto content = value.find("content"); content != value.end()) body = &*content;
    }
    return fmt::format("{}{}", prefix, preview(compact_or_empty(*body)));
}

std::string preview(std::string_view text) {
    return platform::text::truncate_chars(platform::text::trim(text), preview_chars, "...");
}

std::uint64_t elapsed_ms(std::chrono::nanoseconds duration) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
    // duration_cast truncates, so 1.9 ms gives 1; a negative count, which the unsigned cast would
    // wrap, becomes 0.
    return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

}  // namespace zovane::cli::runner

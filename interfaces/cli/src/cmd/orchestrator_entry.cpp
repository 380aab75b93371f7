/*
 * Runs one task through the orchestrated path and prints its result. The current directory becomes
 * the workspace, and the prompt loses its orchestration prefix. A plan is built from the task
 * profile and the built-in roles. The task then runs either through the role-driven multi-agent
 * orchestration or once through a RuntimeOrchestrator with the built-in tools, both checkpointing
 * into the workspace. The run's report becomes a RunnerOutput and orchestrator_final_text picks
 * the answer, printed as pretty JSON or as plan, formatted output and summary.
 */
#include "cmd/orchestrator_entry.hpp"

#include <cstdio>
#include <filesystem>

#include <fmt/format.h>

#include "agents/orchestrator.hpp"
#include "agents/planner.hpp"
#include "agents/role_registry.hpp"
#include "checkpoint/checkpoint.hpp"
#include "cmd/orchestrator_support.hpp"
#include "error.hpp"
#include "json/tree.hpp"
#include "model_routing/model_routing.hpp"
#include "orchestrator/orchestrator.hpp"
#include "runner/output.hpp"
#include "sandbox/executor.hpp"
#include "settings/sandbox_config.hpp"
#include "text.hpp"
#include "tools/registry.hpp"

namespace zovane::cli::cmd::orchestrator_entry {

namespace json = platform::json;
namespace text = platform::text;
namespace agents = runtime::agents;
using kernel::execution::ExecutionContext;
using kernel::execution::ExecutionReport;
using kernel::execution::TaskRun;

namespace {

void write_stdout(std::string_view bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);  // a failed flush is reported by the exit check
}

// Trimmed copy of a present, non-blank string; "  " and an absent value both give none, so callers
// can fall through to the next source.
std::optional<std::string> non_blank(const std::optional<std::string>& s) {
    if (!s) return std::nullopt;
    const auto t = text::trim(*s);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

}  // namespace

std::optional<std::string> orchestrator_final_text(const std::optional<TaskRun>& run, const ExecutionReport& report) {
    // Example: run output "  " with report final_output "done" gives "done"; when both are blank
    // the summary record's text is used, and without a record the result is none.
    if (run)
        if (auto t = non_blank(run->output_text)) return t;
    if (auto t = non_blank(report.final_output)) return t;
    return orchestrator_support::format_summary_record(report.summary_record);
}

void run_with_orchestrator(CliOptions options) {
    std::error_code ec;
    const auto workspace = std::filesystem::current_path(ec);
    // Without a current directory nothing can be planned or stored, so the error's message is
    // thrown as it is.
    if (ec) throw platform::Error(ec.message());
    // Kept as UTF-8 text for both output forms, with invalid bytes replaced.
    const std::string workspace_text = text::lossy_utf8(workspace.string());

    // The stripped text, not the raw prompt, is what profiling, planning, the task and the printed
    // prompt all see.
    const std::string task_text = agents::planner::strip_orchestration_prefix(options.prompt);
    const auto profile = runtime::model_routing::TaskProfile::from_prompt_and_workspace(task_text, workspace);
    const auto registry = agents::role_registry::RoleRegistry::builtin();
    const auto plan = agents::planner::build_execution_plan(task_text, workspace, profile, registry.roles());

    const auto context = ExecutionContext::for_task(
        kernel::schema::Task{task_text, options.mode, std::nullopt}, options.approval);
    const runtime::checkpoint::CheckpointStorage storage(workspace);

    // The sandbox of the mode is in place before any tool can run.
    runtime::settings::SandboxConfigStore::create(workspace).executor_for_mode_or_builtin(options.mode);

    TaskRun run;
    // The plan's multi-agent flag alone picks the path; both paths use the same checkpoint
    // storage.
    if (plan.use_multi_agent) {
        run = agents::orchestrator::execute_role_driven_orchestration(context, storage);
    } else {
        const runtime::orchestrator::RuntimeOrchestrator orchestrator(runtime::tools::ToolRegistry::builtin(), storage);
        run = orchestrator.execute_task_run(context);
    }

    // A run without a report is shown with an empty default report rather than failing.
    const ExecutionReport report = run.report.value_or(ExecutionReport{});
    auto output = runner::RunnerOutput::from_execution_report(report, task_text, options.mode, options.max_iterations,
                                                              workspace_text);
    // The whole run is attached so that shown_state and the task_run field are computed from it.
    output.task_run = run;
    const auto final_text = orchestrator_final_text(run, report);
    // Without any final text the response is a failure, which appears in the output instead of
    // being thrown.
    output.provider_response = final_text
                                   ? runner::ProviderResponse::answer(*final_text)
                                   : runner::ProviderResponse::failure("orchestrator mode did not produce final output");

    if (options.json) {
        json::Tree out = json::Tree::object();
        // In this path the duration fields are always zero, and usage and pending_question are
        // always null.
        out["api_duration_ms"] = 0;
        out["conflict_records"] = json::to_tree(report.conflict_records);
        out["conflicts"] = report.conflicts;
        out["events"] = json::to_tree(output.events);
        out["mode"] = std::string(kernel::schema::display_text(options.mode));
        out["orchestration_plan"] = json::to_tree(plan);
        out["pending_question"] = nullptr;
        out["plan"] = json::to_tree(output.plan);
        out["prompt"] = task_text;
        out["provider_response"] = final_text ? json::Tree(*final_text) : json::Tree(nullptr);
        out["route_records"] = json::to_tree(report.route_records);
        out["state"] = std::string(json::enum_name(runner::shown_state(output.task_run)));
        out["summary_record"] = report.summary_record ? json::to_tree(*report.summary_record) : json::Tree(nullptr);
        out["task_run"] = json::to_tree(output.task_run);
        out["tool_duration_ms"] = 0;
        out["tool_results"] = json::to_tree(output.tool_results);
        out["total_duration_ms"] = 0;
        out["usage"] = nullptr;
        out["workspace"] = workspace_text;
        // Pretty JSON with one trailing line break, then return, so nothing of the text form is
        // written.
        write_stdout(json::dump(out, json::Layout::Pretty) + "\n");
        return;
    }

    std::string printed = fmt::format("[Orchestration Plan]\n{}\n\n", json::to_text(plan, json::Layout::Pretty));
    printed += runner::format_output(output);
    printed += '\n';
    // The summary follows after a blank line only when a record exists.
    if (auto summary = orchestrator_support::format_summary_record(report.summary_record))
        printed += fmt::format("\n{}\n", *summary);
    write_stdout(printed);
}

}  // namespace zovane::cli::cmd::orchestrator_entry

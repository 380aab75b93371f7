#pragma once
// The orchestrated run: `zovane orchestrator "<task>"` and a task text with the "ulw" prefix.
// Plans the task among the built-in roles and runs it through the sub-agents or once through
// the runtime orchestrator; no model is called.
#include <optional>
#include <string>

#include "cmd/arg_parser.hpp"
#include "execution/report.hpp"
#include "execution/run.hpp"

namespace zovane::cli::cmd::orchestrator_entry {

// The run's output text, else the report's final output (both trimmed, when not blank), else
// the summary record's text.
std::optional<std::string> orchestrator_final_text(const std::optional<kernel::execution::TaskRun>& run,
                                                   const kernel::execution::ExecutionReport& report);

void run_with_orchestrator(CliOptions options);

}  // namespace zovane::cli::cmd::orchestrator_entry

#pragma once
// The TaskRun record that closes a run: a snapshot for the one-shot pipeline, which has no
// execution report, and a record built from a report for the orchestrated runs.
#include <optional>
#include <string>

#include "execution/report.hpp"
#include "execution/run.hpp"
#include "schema/task.hpp"

namespace zovane::runtime::run {

using kernel::execution::ExecutionReport;
using kernel::execution::TaskRun;
using kernel::execution::TaskRunState;
using kernel::schema::ExecutionMode;

// Source "snapshot", no report, no worker runs; both times the same instant.
TaskRun task_run_snapshot(std::optional<std::string> task_id, ExecutionMode mode, std::string prompt,
                          TaskRunState state, std::optional<std::string> output_text);

// Source "report", a copy of `report`; the output text is its final output, else the text of the
// newest message, thinking, done or error event.
TaskRun task_run_from_report(std::optional<std::string> task_id, ExecutionMode mode, std::string prompt,
                             const ExecutionReport& report, TaskRunState state);

// Failed when any event is an error, else Completed; a report never waits.
TaskRunState infer_task_run_state(const ExecutionReport& report);

}  // namespace zovane::runtime::run

#pragma once
// The role-driven run of a multi-agent plan: sub-agents group by group, their results folded
// into one report, conflicts adjudicated, the summary record and the final output written.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "agent/orchestration.hpp"
#include "agents/worker.hpp"
#include "checkpoint/checkpoint.hpp"
#include "execution/context.hpp"
#include "execution/report.hpp"
#include "execution/run.hpp"

namespace zovane::runtime::agents::orchestrator {

using kernel::execution::ConflictRecord;
using kernel::execution::ExecutionReport;
using kernel::execution::SummaryRecord;
using worker::WorkerRunResult;

// The built-in roles' pipeline order; any other id after all of them.
std::uint64_t role_rank(std::string_view role_id);

void fold_worker_results(ExecutionReport& report, const std::vector<WorkerRunResult>& workers);
std::vector<ConflictRecord> collect_conflict_records(const std::vector<const WorkerRunResult*>& workers);
SummaryRecord build_summary_record(std::string_view task, const std::vector<WorkerRunResult>& workers,
                                   const std::vector<std::string>& conflicts,
                                   const std::vector<ConflictRecord>& conflict_records);
std::string aggregate_worker_results(std::string_view task, const std::vector<WorkerRunResult>& workers,
                                     const std::vector<std::string>& conflicts);

// The sub-agents of one group run on their own threads at once; groups run one after another.
// Results come back in sub-task order, whatever order the threads finish in. Never fails.
std::vector<WorkerRunResult> execute_parallel_groups(const kernel::agent::AgentExecutionPlan& plan,
                                                     const std::vector<kernel::agent::AgentRole>& roles,
                                                     const std::filesystem::path& workspace,
                                                     const model_routing::TaskProfile& profile,
                                                     std::vector<kernel::event::Event>& events);

// Plans the context's task again in the current directory, runs it and saves one checkpoint.
// Errors: the current directory cannot be read, the checkpoint cannot be saved.
kernel::execution::TaskRun execute_role_driven_orchestration(const kernel::execution::ExecutionContext& context,
                                                             const checkpoint::CheckpointStorage& storage);

}  // namespace zovane::runtime::agents::orchestrator

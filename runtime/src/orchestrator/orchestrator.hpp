#pragma once
// Runs one task once without a model: the kernel supervisor's prepared tool calls go through the
// tool registry behind the approval policy, hooks run at each lifecycle point and the run is
// saved as a checkpoint.
#include <string>
#include <string_view>
#include <utility>

#include "checkpoint/checkpoint.hpp"
#include "execution/context.hpp"
#include "execution/report.hpp"
#include "execution/run.hpp"
#include "hook/executor.hpp"
#include "json/tree.hpp"
#include "tools/registry.hpp"

namespace zovane::runtime::orchestrator {

// How a call of a tool missing from the registry, or a failure without a message, is answered.
struct GateRules {
    bool check_policy_for_unknown_tools = true;  // false: an unknown tool goes straight to the run
    std::string failure_without_message;         // the "error" text of a failure that carries none
};

// Gates one prepared call by its spec and the approval policy, then runs it. Plan mode runs only
// read-only tools, as the task run does. Every failure is an object {"error": text} with success
// false; nothing is thrown for a failing tool.
std::pair<platform::json::Tree, bool> gate_and_run(const tools::ToolRegistry& registry, std::string_view name,
                                                    const platform::json::Tree& input, kernel::schema::ExecutionMode mode,
                                                    kernel::execution::ApprovalPolicy policy, const GateRules& rules);

class RuntimeOrchestrator {
public:
    // Registers the logging hook.
    RuntimeOrchestrator(tools::ToolRegistry registry, checkpoint::CheckpointStorage storage);

    // Error only when the checkpoint cannot be saved.
    kernel::execution::ExecutionReport execute(const kernel::execution::ExecutionContext& context) const;
    kernel::execution::TaskRun execute_task_run(const kernel::execution::ExecutionContext& context) const;

private:
    checkpoint::CheckpointStorage storage_;
    hook::HookExecutor hooks_;
    tools::ToolRegistry registry_;
};

}  // namespace zovane::runtime::orchestrator

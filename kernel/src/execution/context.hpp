#pragma once
// The state of one run: created by a front end before the run, copied into every hook context.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "schema/task.hpp"

namespace zovane::kernel::execution {

// How tool calls that need the user's approval are treated in a run.
enum class ApprovalPolicy {
    Prompt,   // ask the user; a runner that cannot ask refuses the call
    Approve,  // run without asking
    Deny,     // refuse the call
};

// One entry of a run's message history. Nothing records entries yet; the shape is kept so that
// contexts can carry them once something does.
struct MessageHistoryEntry {
    std::string role;
    std::string content;
    std::optional<std::string> tool_name;
    std::optional<std::string> tool_call_id;
    std::int64_t timestamp = 0;
    std::uint8_t flags = 0;

    bool operator==(const MessageHistoryEntry&) const = default;
};

// The step a hook is raised for: its description and id.
struct CurrentStep {
    std::string description;
    std::uint64_t id = 0;

    bool operator==(const CurrentStep&) const = default;
};

struct ExecutionContext {
    schema::Task task;
    std::vector<MessageHistoryEntry> history;
    std::optional<std::string> task_id;
    std::optional<CurrentStep> current_step;
    std::uint64_t iteration = 0;
    schema::ExecutionMode mode = schema::ExecutionMode::Build;
    ApprovalPolicy approval_policy = ApprovalPolicy::Prompt;

    // The context a front end makes for a task: empty history, no task id or step, iteration 0,
    // the task's own mode.
    static ExecutionContext for_task(schema::Task task, ApprovalPolicy policy);

    bool operator==(const ExecutionContext&) const = default;
};

// The tool part of a hook context.
struct ToolExecutionContext {
    std::optional<std::uint64_t> step_id;
    std::string tool_name;
    bool executes = false;

    bool operator==(const ToolExecutionContext&) const = default;
};

}  // namespace zovane::kernel::execution

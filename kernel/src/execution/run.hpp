#pragma once
// The snapshot of one task run that every front end prints and reads back.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "execution/report.hpp"
#include "schema/task.hpp"

namespace zovane::kernel::execution {

enum class TaskRunState { Completed, WaitingForUser, WaitingForApproval, Failed };

// The variant name, as JSON and every display write it.
std::string_view display_text(TaskRunState state);

struct WorkerRun {
    std::optional<std::string> worker_id;
    std::optional<std::string> role_id;
    std::optional<TaskRunState> state;
    std::optional<std::string> output;

    bool operator==(const WorkerRun&) const = default;
};

// Every field may be missing when read; worker_runs then reads as empty.
struct TaskRun {
    std::optional<std::string> task_id;
    std::optional<std::string> source;  // "snapshot" or "report"
    std::optional<schema::ExecutionMode> mode;
    std::optional<TaskRunState> state;
    std::optional<std::string> prompt;
    std::optional<std::string> started_at;  // RFC 3339, UTC
    std::optional<std::string> updated_at;
    std::optional<ExecutionReport> report;
    std::optional<std::string> output_text;
    std::vector<WorkerRun> worker_runs;

    bool operator==(const TaskRun&) const = default;
};

}  // namespace zovane::kernel::execution

template <>
struct zovane::platform::json::EnumNames<zovane::kernel::execution::TaskRunState> {
    using E = zovane::kernel::execution::TaskRunState;
    static constexpr std::array<std::string_view, 4> names{"Completed", "WaitingForUser", "WaitingForApproval",
                                                           "Failed"};
    static constexpr std::array<E, 4> values{E::Completed, E::WaitingForUser, E::WaitingForApproval, E::Failed};
};

ZOVANE_JSON_DECLARE(zovane::kernel::execution::WorkerRun);
ZOVANE_JSON_DECLARE(zovane::kernel::execution::TaskRun);

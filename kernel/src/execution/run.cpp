/*
 * Gives task runs and worker runs their JSON shape, and gives run states a display text. Every
 * TaskRun key except worker_runs is required, so a stored run missing, e.g., output_text fails to
 * read. A run without workers reads with an empty list.
 */
#include "execution/run.hpp"

namespace zovane::kernel::execution {

// Shows the state by the same name enum_name gives it for JSON, so changing that name also changes
// the displayed text.
std::string_view display_text(TaskRunState state) { return platform::json::enum_name(state); }

}  // namespace zovane::kernel::execution

namespace zovane::platform::json {

using namespace kernel::execution;

ZOVANE_JSON_RECORD(WorkerRun, "WorkerRun", Kernel,
                   field("worker_id", &T::worker_id),
                   field("role_id", &T::role_id),
                   field("state", &T::state),
                   field("output", &T::output));

ZOVANE_JSON_RECORD(TaskRun, "TaskRun", Kernel,
                   field("task_id", &T::task_id),
                   field("source", &T::source),
                   field("mode", &T::mode),
                   field("state", &T::state),
                   field("prompt", &T::prompt),
                   field("started_at", &T::started_at),
                   field("updated_at", &T::updated_at),
                   field("report", &T::report),
                   field("output_text", &T::output_text),
                   field_default("worker_runs", &T::worker_runs));

}  // namespace zovane::platform::json

// Defines the codecs for the two field lists above.
ZOVANE_JSON_RECORD_CODEC(zovane::kernel::execution::WorkerRun)
ZOVANE_JSON_RECORD_CODEC(zovane::kernel::execution::TaskRun)

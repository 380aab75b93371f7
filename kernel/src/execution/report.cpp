/*
 * Registers the JSON shape of each run-report record. Each ZOVANE_JSON_RECORD pairs JSON keys with
 * members, and the ZOVANE_JSON_RECORD_CODEC lines at the end define the codecs from these lists.
 * Records that nest others (RouteRecord, SummaryRecord, ExecutionReport) come after the records
 * they contain. Since a record may also be read from an array by position, the order of the field
 * lines is part of the format: reordering them changes how array forms are read.
 */
#include "execution/report.hpp"

namespace zovane::platform::json {

using namespace kernel::execution;

// Lists that may be missing read as empty (field_default); the others are required.

ZOVANE_JSON_RECORD(ToolExecutionRecord, "ToolExecutionRecord", Kernel,
                   field("step_id", &T::step_id),
                   field("tool_name", &T::tool_name),
                   field("success", &T::success));

// The four fields before reasons are required, so a route with no route_score fails to read.
ZOVANE_JSON_RECORD(RoutedModelRecord, "RoutedModelRecord", Kernel,
                   field("provider_name", &T::provider_name),
                   field("model_name", &T::model_name),
                   field("route_score", &T::route_score),
                   field("needs_thinking", &T::needs_thinking),
                   field_default("reasons", &T::reasons));

// primary uses the RoutedModelRecord shape registered just above; fallbacks is a list of that
// shape and may be missing.
ZOVANE_JSON_RECORD(RouteRecord, "RouteRecord", Kernel,
                   field("task_id", &T::task_id),
                   field("role_id", &T::role_id),
                   field("primary", &T::primary),
                   field_default("fallbacks", &T::fallbacks),
                   field("route_reason", &T::route_reason));

ZOVANE_JSON_RECORD(ConflictRecord, "ConflictRecord", Kernel,
                   field("kind", &T::kind),
                   field("summary", &T::summary),
                   field_default("details", &T::details));

ZOVANE_JSON_RECORD(SummaryItemRecord, "SummaryItemRecord", Kernel,
                   field("role_id", &T::role_id),
                   field("route", &T::route),
                   field("output", &T::output));

// reporter_summary, overall_conclusion and recommended_next_action are declared with field, so
// their keys are required even though the members are optional.
ZOVANE_JSON_RECORD(SummaryRecord, "SummaryRecord", Kernel,
                   field("task", &T::task),
                   field_default("roles", &T::roles),
                   field("reporter_summary", &T::reporter_summary),
                   field("overall_conclusion", &T::overall_conclusion),
                   field_default("key_risks", &T::key_risks),
                   field("recommended_next_action", &T::recommended_next_action),
                   field_default("conflicts", &T::conflicts),
                   field_default("items", &T::items));

// point is written with the snake_case names from EnumNames<LifecyclePoint>, e.g. ToolStarted as
// "tool_started".
ZOVANE_JSON_RECORD(HookRecord, "HookRecord", Kernel,
                   field("hook_name", &T::hook_name),
                   field("point", &T::point),
                   field("success", &T::success),
                   field("message", &T::message));

// tool_records, hook_records and checkpoint_refs must be present even when empty. plan and
// final_output are required keys even though the members are optional.
ZOVANE_JSON_RECORD(ExecutionReport, "ExecutionReport", Kernel,
                   field("plan", &T::plan),
                   field("events", &T::events),
                   field("tool_records", &T::tool_records),
                   field_default("route_records", &T::route_records),
                   field_default("conflicts", &T::conflicts),
                   field_default("conflict_records", &T::conflict_records),
                   // Also absent when an array form stops before it.
                   field_default("summary_record", &T::summary_record),
                   field("hook_records", &T::hook_records),
                   field("checkpoint_refs", &T::checkpoint_refs),
                   field("final_output", &T::final_output));

}  // namespace zovane::platform::json

// Defines the codecs declared in report.hpp, using the field lists above.
ZOVANE_JSON_RECORD_CODEC(zovane::kernel::execution::ToolExecutionRecord)
ZOVANE_JSON_RECORD_CODEC(zovane::kernel::execution::RoutedModelRecord)
ZOVANE_JSON_RECORD_CODEC(zovane::kernel::execution::RouteRecord)
ZOVANE_JSON_RECORD_CODEC(zovane::kernel::execution::ConflictRecord)
ZOVANE_JSON_RECORD_CODEC(zovane::kernel::execution::SummaryItemRecord)
ZOVANE_JSON_RECORD_CODEC(zovane::kernel::execution::SummaryRecord)
ZOVANE_JSON_RECORD_CODEC(zovane::kernel::execution::HookRecord)
ZOVANE_JSON_RECORD_CODEC(zovane::kernel::execution::ExecutionReport)

/*
 * Plain comparable records with no behaviour of their own; their JSON form is defined in
 * report.cpp. Optional members are ones a report may lack, while list members may simply be empty.
 * ExecutionReport holds the others: route records carry routed models, the summary record carries
 * summary items, and hook records name a LifecyclePoint.
 */
#pragma once
// The full account of one run: plan, events, tool executions, routes, conflicts, summary, hook
// outcomes, saved checkpoints and the final text.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "events.hpp"
#include "execution/lifecycle.hpp"
#include "schema/plan.hpp"

namespace zovane::kernel::execution {

struct ToolExecutionRecord {
    std::optional<std::uint64_t> step_id;  // absent when the execution belongs to no step
    std::string tool_name;
    bool success = false;

    bool operator==(const ToolExecutionRecord&) const = default;
};

struct RoutedModelRecord {
    std::string provider_name;
    std::string model_name;
    // Signed, so a score may be negative.
    std::int32_t route_score = 0;
    bool needs_thinking = false;
    std::vector<std::string> reasons;

    bool operator==(const RoutedModelRecord&) const = default;
};

struct RouteRecord {
    std::string task_id;
    std::string role_id;
    RoutedModelRecord primary;
    std::vector<RoutedModelRecord> fallbacks;
    std::string route_reason;

    bool operator==(const RouteRecord&) const = default;
};

struct ConflictRecord {
    std::string kind;
    std::string summary;
    std::vector<std::string> details;

    bool operator==(const ConflictRecord&) const = default;
};

struct SummaryItemRecord {
    std::string role_id;
    std::string route;  // "provider/model", or "auto" without a resolved route
    std::string output;

    bool operator==(const SummaryItemRecord&) const = default;
};

struct SummaryRecord {
    std::string task;
    std::vector<std::string> roles;
    std::optional<std::string> reporter_summary;
    std::optional<std::string> overall_conclusion;
    std::vector<std::string> key_risks;
    std::optional<std::string> recommended_next_action;
    std::vector<std::string> conflicts;
    std::vector<SummaryItemRecord> items;

    bool operator==(const SummaryRecord&) const = default;
};

struct HookRecord {
    std::string hook_name;
    // Defaults to the first enumerator, so a default-built record does not show that a hook ran at
    // task start.
    LifecyclePoint point = LifecyclePoint::TaskStarted;
    bool success = false;
    std::optional<std::string> message;

    bool operator==(const HookRecord&) const = default;
};

// The defaulted equality compares every member in order, so two reports whose events match but
// come in a different order are unequal.
struct ExecutionReport {
    std::optional<schema::Plan> plan;
    std::vector<event::Event> events;
    std::vector<ToolExecutionRecord> tool_records;
    std::vector<RouteRecord> route_records;
    std::vector<std::string> conflicts;  // the summaries of conflict_records, in order
    std::vector<ConflictRecord> conflict_records;
    std::optional<SummaryRecord> summary_record;
    std::vector<HookRecord> hook_records;
    std::vector<std::string> checkpoint_refs;
    std::optional<std::string> final_output;

    bool operator==(const ExecutionReport&) const = default;
};

}  // namespace zovane::kernel::execution

// Declares the codecs that report.cpp defines with ZOVANE_JSON_RECORD_CODEC.
ZOVANE_JSON_DECLARE(zovane::kernel::execution::ToolExecutionRecord);
ZOVANE_JSON_DECLARE(zovane::kernel::execution::RoutedModelRecord);
ZOVANE_JSON_DECLARE(zovane::kernel::execution::RouteRecord);
ZOVANE_JSON_DECLARE(zovane::kernel::execution::ConflictRecord);
ZOVANE_JSON_DECLARE(zovane::kernel::execution::SummaryItemRecord);
ZOVANE_JSON_DECLARE(zovane::kernel::execution::SummaryRecord);
ZOVANE_JSON_DECLARE(zovane::kernel::execution::HookRecord);
ZOVANE_JSON_DECLARE(zovane::kernel::execution::ExecutionReport);

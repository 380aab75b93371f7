/*
 * Gives step statuses their capitalised names, counts finished steps and maps steps and plans to
 * JSON. JSON writes statuses with the lower-case names of the EnumNames table, so the two
 * spellings differ and must not be mixed.
 */
#include "schema/plan.hpp"

#include <algorithm>

#include "json/codec.hpp"

namespace zovane::kernel::schema {

std::string_view debug_text(StepStatus status) {
    switch (status) {
        case StepStatus::Pending: return "Pending";
        case StepStatus::Running: return "Running";
        case StepStatus::Completed: return "Completed";
        case StepStatus::Failed: return "Failed";
        case StepStatus::Skipped: return "Skipped";
    }
    // Reached only for a value outside the five statuses, such as one cast from an integer.
    return "Pending";
}

// Only Completed counts: five steps with three completed, one skipped and one failed give 3.
std::size_t Plan::completed_count() const {
    return static_cast<std::size_t>(
        std::count_if(steps.begin(), steps.end(), [](const Step& s) { return s.status == StepStatus::Completed; }));
}

}  // namespace zovane::kernel::schema

namespace zovane::platform::json {

ZOVANE_JSON_RECORD(kernel::schema::Step, "Step", Kernel,
                   field("id", &T::id),
                   field("description", &T::description),
                   field("tools", &T::tools),
                   field("expected_output", &T::expected_output),
                   field("status", &T::status));

// mode is plain text, so reading a plan checks nothing about it.
ZOVANE_JSON_RECORD(kernel::schema::Plan, "Plan", Kernel,
                   field("task", &T::task),
                   field("steps", &T::steps),
                   field("mode", &T::mode));

}  // namespace zovane::platform::json

ZOVANE_JSON_RECORD_CODEC(zovane::kernel::schema::Step)
ZOVANE_JSON_RECORD_CODEC(zovane::kernel::schema::Plan)

#pragma once
// The fixed points of a run at which hooks are raised.
#include <array>
#include <string_view>

#include "json/fwd.hpp"

namespace zovane::kernel::execution {

enum class LifecyclePoint {
    TaskStarted,
    TaskFinished,
    StepStarted,
    StepFinished,
    ToolStarted,
    ToolFinished,
    ApprovalRequested,
    ApprovalResolved,
    CheckpointSaved,
};

// The variant name ("ToolStarted"), as hooks write it into their messages.
std::string_view debug_text(LifecyclePoint point);

}  // namespace zovane::kernel::execution

template <>
struct zovane::platform::json::EnumNames<zovane::kernel::execution::LifecyclePoint> {
    using E = zovane::kernel::execution::LifecyclePoint;
    static constexpr std::array<std::string_view, 9> names{
        "task_started", "task_finished",      "step_started",      "step_finished",   "tool_started",
        "tool_finished", "approval_requested", "approval_resolved", "checkpoint_saved"};
    static constexpr std::array<E, 9> values{E::TaskStarted,       E::TaskFinished,     E::StepStarted,
                                             E::StepFinished,      E::ToolStarted,      E::ToolFinished,
                                             E::ApprovalRequested, E::ApprovalResolved, E::CheckpointSaved};
};

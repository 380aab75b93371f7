/*
 * A hook that accepts every lifecycle point and returns a successful outcome. Its message is a
 * key=value line for the point, the task and, when there is one, the current step.
 */
#include "hook/builtin/logging.hpp"

#include <fmt/format.h>

namespace zovane::runtime::hook::builtin {

std::string LoggingHook::name() const { return "logging"; }

bool LoggingHook::supports(kernel::execution::LifecyclePoint) const { return true; }

kernel::hook::HookOutcome LoggingHook::execute(const kernel::hook::HookContext& context) const {
    const auto& execution = context.execution;
    // "task" is shown when the execution has no task id.
    const std::string_view task = execution.task_id ? std::string_view(*execution.task_id) : "task";
    const auto point = kernel::execution::debug_text(context.point);
    std::string line =
        execution.current_step
            ? fmt::format("hook=logging point={} task={} step={} desc={}", point, task, execution.current_step->id,
                          execution.current_step->description)
            : fmt::format("hook=logging point={} task={}", point, task);
    return {std::move(line), true};
}

}  // namespace zovane::runtime::hook::builtin

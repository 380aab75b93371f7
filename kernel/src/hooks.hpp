#pragma once
// Hooks observe a run at its lifecycle points. The kernel defines what a hook is and what it is
// shown; the runtime registers hooks and raises the points.
#include <optional>
#include <string>

#include "events.hpp"
#include "execution/context.hpp"
#include "execution/lifecycle.hpp"

namespace zovane::kernel::hook {

struct HookOutcome {
    std::string message;
    bool success = false;

    bool operator==(const HookOutcome&) const = default;
};

struct HookContext {
    std::optional<execution::ToolExecutionContext> tool;  // at the tool points only
    std::optional<event::ApprovalAction> approval;
    execution::ExecutionContext execution;  // a copy of the run's context
    std::optional<std::string> detail;      // at CheckpointSaved: the file just written
    execution::LifecyclePoint point = execution::LifecyclePoint::TaskStarted;

    // The same context with `tool` as its tool part, replacing any it had.
    HookContext with_tool(execution::ToolExecutionContext tool) const&;
    HookContext with_tool(execution::ToolExecutionContext tool) &&;

    bool operator==(const HookContext&) const = default;
};

// Implementations are shared between runs and called from any thread: none of the operations
// may change the hook.
class Hook {
public:
    virtual ~Hook() = default;
    virtual std::string name() const = 0;
    virtual bool supports(execution::LifecyclePoint point) const = 0;
    virtual HookOutcome execute(const HookContext& context) const = 0;
};

}  // namespace zovane::kernel::hook

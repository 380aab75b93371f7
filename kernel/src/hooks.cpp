/*
 * Two overloads of with_tool: the lvalue one copies the whole context first, while the rvalue one
 * fills in the tool and moves the context itself out.
 */
#include "hooks.hpp"

namespace zovane::kernel::hook {

HookContext HookContext::with_tool(execution::ToolExecutionContext t) const& {
    HookContext c = *this;
    c.tool = std::move(t);
    return c;
}

HookContext HookContext::with_tool(execution::ToolExecutionContext t) && {
    tool = std::move(t);
    return std::move(*this);
}

}  // namespace zovane::kernel::hook

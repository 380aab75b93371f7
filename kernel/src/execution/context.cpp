/*
 * Builds the starting context that a front end makes for a task.
 */
#include "execution/context.hpp"

namespace zovane::kernel::execution {

ExecutionContext ExecutionContext::for_task(schema::Task task, ApprovalPolicy policy) {
    ExecutionContext c;
    // mode is read before task is moved into the context.
    c.mode = task.mode;
    c.task = std::move(task);
    c.approval_policy = policy;
    return c;
}

}  // namespace zovane::kernel::execution

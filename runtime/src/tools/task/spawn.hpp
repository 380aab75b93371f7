#pragma once
// task.spawn: hands a sub-task to a fresh one-shot run of this program (plan mode for an
// exploring task, build mode otherwise) through the installed back end, and returns its answer.
#include "tools/contract.hpp"

namespace zovane::runtime::tools::task::spawn {

ToolSpec spec();
// Failure output "prompt is required"; errors when the executable cannot be found and from the
// back end. A child that fails or times out is a successful call with status "failed".
ToolOutput execute(platform::json::Tree arguments);

}  // namespace zovane::runtime::tools::task::spawn

#pragma once
// The check every tool call passes before its body runs: web addresses, sub-tasks, program
// names and paths in the call's arguments, judged against the installed sandbox policy. It
// knows a few tool names and otherwise looks only at argument keys, so MCP tools pass it too.
#include "tools/contract.hpp"

namespace zovane::runtime::tools::sandbox_guard {

// Nothing when the call may run; otherwise an Error whose text is the refusal, for example
// "network access blocked by sandbox policy" or "path is blocked by sandbox policy". The
// texts are matched by the task runner and must not change.
void preflight(const ToolSpec& spec, const platform::json::Tree& arguments);

}  // namespace zovane::runtime::tools::sandbox_guard

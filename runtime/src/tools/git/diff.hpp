#pragma once
// git.diff: the `git diff --stat` summary of the working tree the program runs in, with the
// changed files (whole names, from `git diff --name-only -z`) and the insertion and deletion
// counts. git runs no program the repository names (fsmonitor, hooks, filters, external diff
// drivers, text conversion) and sees no GIT_* variable of ours.
#include "tools/contract.hpp"

namespace zovane::runtime::tools::git::diff {

ToolSpec spec();
// Never throws: git that cannot be started, or that fails with a message, is a failure output.
ToolOutput execute(platform::json::Tree arguments);

}  // namespace zovane::runtime::tools::git::diff

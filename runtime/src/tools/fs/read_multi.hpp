#pragma once
// fs.read_multi: the leading lines of several files in one call; each file succeeds or fails
// on its own entry.
#include "tools/contract.hpp"

namespace zovane::runtime::tools::fs::read_multi {

ToolSpec spec();
// Failure output "paths is required" unless `paths` is an array; otherwise always a success,
// whatever happened to the single files.
ToolOutput execute(platform::json::Tree arguments);

}  // namespace zovane::runtime::tools::fs::read_multi

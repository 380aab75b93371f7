#pragma once
// fs.edit: exact string replacement in an existing text file, rewritten in place.
#include "tools/contract.hpp"

namespace zovane::runtime::tools::fs::edit {

ToolSpec spec();
// Failure outputs for missing arguments, a missing file, no match, and several matches without
// `replace_all` (the file untouched); errors from path resolution, reading and writing.
ToolOutput execute(platform::json::Tree arguments);

}  // namespace zovane::runtime::tools::fs::edit

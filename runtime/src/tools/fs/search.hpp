#pragma once
// fs.search: lines matching a pattern below a directory, found by the system's grep; the first
// 50 matches, with how many there were in all.
#include "tools/contract.hpp"

namespace zovane::runtime::tools::fs::search {

ToolSpec spec();
// Failure outputs "pattern is required" and "grep execution failed: {}" when grep cannot be
// started; errors from path resolution. A grep failure without output is "no matches found".
ToolOutput execute(platform::json::Tree arguments);

}  // namespace zovane::runtime::tools::fs::search

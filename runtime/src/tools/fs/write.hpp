#pragma once
// fs.write: a file's whole new content, or text appended to it.
#include "tools/contract.hpp"

namespace zovane::runtime::tools::fs::write {

ToolSpec spec();
// No failure outputs: errors "missing path", "missing content", those of path resolution and
// the system's reason for a folder or file that cannot be made or written.
ToolOutput execute(platform::json::Tree arguments);

}  // namespace zovane::runtime::tools::fs::write

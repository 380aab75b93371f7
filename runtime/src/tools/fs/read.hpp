#pragma once
// fs.read: a window of a text file's lines, with the counts the model needs for the next one.
#include "tools/contract.hpp"

namespace zovane::runtime::tools::fs::read {

ToolSpec spec();
// Failure outputs "path is required" and "file not found: {path as given}"; errors from path
// resolution and from reading (not a regular file, not UTF-8, the system's reason).
ToolOutput execute(platform::json::Tree arguments);

}  // namespace zovane::runtime::tools::fs::read

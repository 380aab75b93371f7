#pragma once
// shell.exec: runs one program with arguments, split from a command text by our own quoting
// rules. No shell is started, so pipes, redirections, variables and wildcards are ordinary
// words. A fixed list of dangerous patterns is refused before anything else.
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/contract.hpp"

namespace zovane::runtime::sandbox {
struct SandboxOutput;
}

namespace zovane::runtime::tools::shell::exec {

ToolSpec spec();
// Failure outputs "command is required", "dangerous command blocked" and "command timed out";
// errors from the policy check, "unterminated quoted string in command" and the back end's.
// A program that exits non-zero is a successful call whose data says so.
ToolOutput execute(platform::json::Tree arguments);

// At most 10000 bytes, cut on a character boundary and marked with the whole length: the text's
// own bytes and the `dropped` bytes that followed it but were never kept.
std::string truncate_output(std::string_view text, std::uint64_t dropped = 0);
// "command timed out" after a time-out; otherwise the result data with both outputs cut.
ToolOutput tool_output_from_backend(const runtime::sandbox::SandboxOutput& output);

}  // namespace zovane::runtime::tools::shell::exec

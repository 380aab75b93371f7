#pragma once
// The policy check shell.exec makes before it splits and runs a command.
#include <optional>
#include <string>

namespace zovane::runtime::tools::shell::sandbox {

struct ShellSandbox {
    // Against the installed policy: the command's first word (as written, quotes included) must
    // pass the shell settings, and a working directory must be readable. Errors "command is
    // required", "command '{}' is blocked by sandbox policy", "working directory is blocked by
    // sandbox policy", or the system's when the current directory cannot be read.
    static void validate(const std::string& command, const std::optional<std::string>& cwd);
};

}  // namespace zovane::runtime::tools::shell::sandbox

/*
 * Checks a shell command against the installed sandbox policy before shell.exec splits it. The
 * command's first whitespace-separated word must be allowed, and any working directory must pass
 * the policy's path check.
 */
#include "tools/shell/sandbox.hpp"

#include <algorithm>
#include <filesystem>

#include "error.hpp"
#include "path.hpp"
#include "sandbox/policy.hpp"
#include "text.hpp"

namespace zovane::runtime::tools::shell::sandbox {

namespace text = platform::text;
using platform::Error;

void ShellSandbox::validate(const std::string& command, const std::optional<std::string>& cwd) {
    const runtime::sandbox::SandboxPolicy policy = runtime::sandbox::active_policy();
    const auto words = text::split_whitespace(command);
    // With no words at all, the whole command is used; it trims to empty and so throws.
    const std::string name(text::trim(words.empty() ? std::string_view(command) : words.front()));
    if (name.empty()) throw Error("command is required");

    const auto& allowed = policy.shell.allowed_commands;
    // An empty allowed_commands list lets any name through; a non-empty list needs an exact match.
    const bool listed = allowed.empty() || std::find(allowed.begin(), allowed.end(), name) != allowed.end();
    if (!policy.shell.enabled || !listed) throw Error::format("command '{}' is blocked by sandbox policy", name);

    if (cwd) {
        std::filesystem::path dir(*cwd);
        // A relative cwd is resolved against this process's current directory before the check.
        if (!dir.is_absolute()) dir = platform::path::current_dir() / dir;
        if (!policy.check_path(dir, false)) throw Error("working directory is blocked by sandbox policy");
    }
}

}  // namespace zovane::runtime::tools::shell::sandbox

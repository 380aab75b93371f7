#pragma once
// The `update` command: asks npm whether a newer release of the package is published and,
// unless only checking, installs it globally with npm and verifies the installed program.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace zovane::cli::cmd::update {

struct UpdateResult {
    std::string current_version;
    std::string message;  // the one text shown to the user
    std::optional<std::string> latest_version;
    bool version_known = false;
    bool updated = false;
    bool restart_required = false;
    // npm is missing, the registry gave no answer or the install failed: the message says which.
    bool failed = false;
};

// How long the npm probe, and each npm run of the version check, may take before it is killed
// and counts as npm being unavailable.
inline constexpr std::chrono::milliseconds npm_probe_timeout{std::chrono::seconds(10)};

// "--check": fresh query, report only; "--force": fresh query, install when newer (wins over
// "--check"); other words are ignored. npm failures are ordinary results; only an install that
// cannot be started is thrown.
UpdateResult execute(const std::vector<std::string>& words,
                     std::chrono::milliseconds npm_timeout = npm_probe_timeout);
// Prints an empty line, the message and another empty line; a failed result then fails the
// command (a FailureReport of that text).
void run(std::vector<std::string> words);

}  // namespace zovane::cli::cmd::update

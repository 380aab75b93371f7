#pragma once
// What a REPL session takes from the effective settings of its workspace: the update check at
// start and, for each task, the approval policy and the iteration count.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "execution/context.hpp"
#include "stores/version_check.hpp"

namespace zovane::cli::repl {

using kernel::execution::ApprovalPolicy;

// Each npm run of the start-up check; an offline machine must not hold the first prompt back.
inline constexpr std::chrono::milliseconds startup_npm_timeout{std::chrono::seconds(10)};

struct RunSettings {
    ApprovalPolicy approval = ApprovalPolicy::Prompt;
    std::uint64_t max_iterations = 1;
    VersionCheckConfig version_check;
};

// "auto" approves, "deny" denies, any other text asks.
ApprovalPolicy approval_from_text(std::string_view policy);

// The workspace's effective settings; nothing when they cannot be built.
std::optional<RunSettings> load_run_settings(const std::filesystem::path& root);

}  // namespace zovane::cli::repl

/*
 * Turns a workspace's configuration into what one REPL task run needs. load_run_settings takes the
 * iteration count and update-check values from the merged effective config, but the approval
 * policy from the user scope alone, mapped through approval_from_text. A policy set in the project
 * scope only prints a warning. Any config read that throws a platform Error gives nothing rather
 * than partial settings.
 */
#include "repl/settings.hpp"

#include <atomic>
#include <cstdio>

#include "cmd/config/mod.hpp"
#include "error.hpp"

namespace zovane::cli::repl {

// Exact, case-sensitive match: "Auto", "AUTO" or an empty string all fall through to Prompt.
ApprovalPolicy approval_from_text(std::string_view policy) {
    if (policy == "auto") return ApprovalPolicy::Approve;
    if (policy == "deny") return ApprovalPolicy::Deny;
    return ApprovalPolicy::Prompt;
}

namespace {

// Once per session: the REPL reads its settings before every task.
void warn_project_policy_ignored(const std::filesystem::path& root) {
    // One static flag for the whole process and every root: after the first warning no workspace
    // is warned again. The exchange tests and sets it in one step.
    static std::atomic<bool> warned{false};
    if (warned.exchange(true)) return;
    std::fprintf(stderr, "warning: approval_policy in %s is ignored; set it with `zovane config user set approval_policy`\n",
                 (root / ".zovane" / "config.json").string().c_str());
}

}  // namespace

std::optional<RunSettings> load_run_settings(const std::filesystem::path& root) {
    cmd::config::EffectiveConfig effective;
    try {
        effective = cmd::config::effective_config(root);
    } catch (const platform::Error&) {
        return std::nullopt;
    }
    RunSettings settings;
    // A repository's own config.json must not approve tool calls on the user's behalf: the
    // policy comes from the user's settings alone.
    std::optional<std::string> user_policy, project_policy;
    try {
        user_policy = cmd::config::scope_config(root, cmd::config::ConfigScope::User).approval_policy;
        project_policy = cmd::config::scope_config(root, cmd::config::ConfigScope::Project).approval_policy;
    } catch (const platform::Error&) {
        return std::nullopt;
    }
    if (project_policy) warn_project_policy_ignored(root);
    // With no user policy the text "prompt" is used, so an unset value never approves or denies on
    // its own.
    settings.approval = approval_from_text(user_policy.value_or("prompt"));
    settings.max_iterations = effective.max_iterations;
    settings.version_check = VersionCheckConfig{effective.update_channel, effective.update_check_on_startup,
                                                effective.update_cache_duration_hours};
    return settings;
}

}  // namespace zovane::cli::repl

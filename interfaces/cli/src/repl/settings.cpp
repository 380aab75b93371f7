#include "repl/settings.hpp"

#include "cmd/config/mod.hpp"
#include "error.hpp"

namespace zovane::cli::repl {

ApprovalPolicy approval_from_text(std::string_view policy) {
    if (policy == "auto") return ApprovalPolicy::Approve;
    if (policy == "deny") return ApprovalPolicy::Deny;
    return ApprovalPolicy::Prompt;
}

std::optional<RunSettings> load_run_settings(const std::filesystem::path& root) {
    cmd::config::EffectiveConfig effective;
    try {
        effective = cmd::config::effective_config(root);
    } catch (const platform::Error&) {
        return std::nullopt;
    }
    RunSettings settings;
    settings.approval = approval_from_text(effective.approval_policy);
    settings.max_iterations = effective.max_iterations;
    settings.version_check = VersionCheckConfig{effective.update_channel, effective.update_check_on_startup,
                                                effective.update_cache_duration_hours};
    return settings;
}

}  // namespace zovane::cli::repl

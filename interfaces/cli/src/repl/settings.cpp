#include "repl/settings.hpp"

namespace zovane::cli::repl {

ApprovalPolicy approval_from_text(std::string_view policy) {
    if (policy == "auto") return ApprovalPolicy::Approve;
    if (policy == "deny") return ApprovalPolicy::Deny;
    return ApprovalPolicy::Prompt;
}

std::optional<RunSettings> load_run_settings(const std::filesystem::path&) {
    // The layered settings module is not in this build: every task runs with the defaults.
    return std::nullopt;
}

}  // namespace zovane::cli::repl

/*
 * Builds the fixed table of built-in agent roles and looks them up by id. builtin fills the
 * registry's vector once through make_role, so every role gets the same model-policy defaults, and
 * find scans that vector. Each handoff names another role id in the same table. Stage numbers run
 * from 0 to 4, and some stages are shared by two roles.
 */
#include "agents/role_registry.hpp"

#include <optional>

namespace zovane::runtime::agents::role_registry {

namespace {

// Moves each argument into a fresh AgentRole. thinking is stored as given: std::nullopt leaves the
// role with no thinking preference, while true and false set one explicitly.
AgentRole make_role(std::string id, std::string name, std::string description,
                    std::vector<std::string> responsibilities, std::vector<std::string> input_keys,
                    std::vector<std::string> output_keys, std::vector<std::string> handoffs,
                    std::optional<bool> thinking, std::uint8_t stage) {
    AgentRole role;
    role.id = std::move(id);
    role.name = std::move(name);
    role.description = std::move(description);
    role.responsibilities = std::move(responsibilities);
    role.input_keys = std::move(input_keys);
    role.output_keys = std::move(output_keys);
    role.handoffs = std::move(handoffs);
    // Every built-in role is marked for automatic routing; only the thinking flag differs between
    // them.
    role.model_policy.auto_route = true;
    role.model_policy.thinking = thinking;
    role.stage = stage;
    return role;
}

}  // namespace

RoleRegistry RoleRegistry::builtin() {
    RoleRegistry r;
    // The order of this list is the registry order that score_roles keeps. Only
    // requirement-analyst declares input keys, and reporter has no handoffs. Stages 2, 3 and 4
    // each hold two roles: repo-explorer and implementer, test-engineer and code-reviewer,
    // devops-operator and reporter.
    r.roles_ = {
        make_role("requirement-analyst", "Requirement Analyst",
                  "Clarify goals, scope, constraints, and acceptance criteria.",
                  {"Refine ambiguous user requests", "Extract acceptance criteria"}, {"task", "recent_messages"},
                  {"requirements", "acceptance_criteria"}, {"system-architect", "implementer"}, true, 0),
        make_role("system-architect", "System Architect",
                  "Design module boundaries, execution flow, and technical tradeoffs.",
                  {"Define architecture changes", "Identify dependency and state boundaries"}, {},
                  {"design_notes", "risk_notes"}, {"implementer", "code-reviewer"}, true, 1),
        make_role("repo-explorer", "Repo Explorer",
                  "Explore the repository, identify relevant files, and map execution paths.",
                  {"Locate relevant files and entry points", "Summarize code paths and dependencies"}, {},
                  {"file_map", "context_summary"}, {"implementer", "test-engineer"}, std::nullopt, 2),
        make_role("implementer", "Implementer", "Implement the requested change with minimal correct edits.",
                  {"Produce code changes", "Keep edits minimal and consistent"}, {}, {"code_diff"},
                  {"test-engineer", "code-reviewer"}, false, 2),
        make_role("test-engineer", "Test Engineer", "Validate behavior, regressions, and edge cases.",
                  {"Plan or run validation steps", "Identify regression and edge risks"}, {},
                  {"test_results", "validation_notes"}, {"code-reviewer", "reporter"}, std::nullopt, 3),
        make_role("code-reviewer", "Code Reviewer", "Review for bugs, regressions, and missing verification.",
                  {"Find correctness and regression risks", "Call out missing validation"}, {}, {"review_findings"},
                  {"reporter"}, true, 3),
        make_role("devops-operator", "DevOps Operator",
                  "Handle deployment, runtime configuration, and health validation.",
                  {"Prepare deploy or runtime checks", "Summarize operational risks"}, {},
                  {"deploy_notes", "health_checks"}, {"reporter"}, std::nullopt, 4),
        make_role("reporter", "Reporter", "Summarize execution results, user impact, and next actions.",
                  {"Prepare user-facing summary", "Highlight outcome and residual risks"}, {}, {"final_report"}, {},
                  std::nullopt, 4),
    };
    return r;
}

// A linear scan over the vector. The returned pointer aims into roles_, so it stays valid only
// while this registry lives and its vector is not reassigned.
const AgentRole* RoleRegistry::find(std::string_view id) const {
    for (const auto& role : roles_)
        if (role.id == id) return &role;
    return nullptr;
}

}  // namespace zovane::runtime::agents::role_registry

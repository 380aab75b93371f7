#include "runner/services.hpp"

#include "cmd/insight/mod.hpp"
#include "mcp/store.hpp"
#include "mcp/tools.hpp"
#include "sandbox/executor.hpp"
#include "settings/sandbox_config.hpp"

namespace zovane::cli::runner {

// Each seam below names the operation it stands for. Those left empty are not in this build yet:
//   ensure_default_mcp_entry  cmd::status::ensure_default_context7
//   expand_skill_prompt       prompt::maybe_expand_skill_prompt
//   route_task                TaskProfile::from_prompt_and_workspace, then
//                             provider_runtime::resolve_model_candidates over
//                             model_router::resolve_config_model_candidates, then
//                             model_router::build_route_plan_from_candidates with the reason
//                             "auto-selected based on task profile"; answer_should_switch is
//                             NodeScore::evaluate(none, answer, [], profile).should_switch
//   failover_section          FailoverContext::to_prompt_section
//   build_system_prompt       prompt::build_system_prompt
//   outstyle_instruction      cmd::outstyle::outstyle_instruction
TaskServices TaskServices::standard() {
    TaskServices s;
    // Building the executor also installs the back end sandbox.json chooses; a file that cannot
    // be used gives the built-in policy after one warning on standard error.
    s.sandbox_policy = [](const stdfs::path& workspace, ExecutionMode mode) {
        return runtime::settings::SandboxConfigStore::create(workspace).executor_for_mode_or_builtin(mode).policy;
    };
    s.register_mcp_tools = [](const stdfs::path& workspace, ToolRegistry& registry) {
        runtime::mcp::register_enabled_tools_sync(runtime::mcp::McpConfigStore::create(workspace), registry);
    };
    s.insight_instruction = [](const stdfs::path&) { return cmd::insight::insight_instruction(); };
    return s;
}

std::vector<std::string_view> TaskServices::missing_required() const {
    std::vector<std::string_view> missing;
    if (!route_task) missing.push_back("the model router");
    if (!failover_section) missing.push_back("the failover context");
    if (!build_system_prompt) missing.push_back("the system prompt");
    return missing;
}

}  // namespace zovane::cli::runner

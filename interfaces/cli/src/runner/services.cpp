/*
 * Assembles the standard TaskServices: each member is a callback the pipeline calls at a fixed
 * point of a run, and missing_required names the three it cannot run without. Routing builds a
 * task profile once and keeps a copy inside the answer scorer, so every attempt's answer is judged
 * against the same profile.
 */
#include "runner/services.hpp"

#include "cmd/insight/mod.hpp"
#include "cmd/outstyle/mod.hpp"
#include "cmd/status/default_mcp.hpp"
#include "mcp/store.hpp"
#include "mcp/tools.hpp"
#include "prompt/prompt.hpp"
#include "sandbox/executor.hpp"
#include "settings/sandbox_config.hpp"

namespace zovane::cli::runner {

namespace routing = runtime::model_routing;

namespace {

// Whatever made the switch, the next model is told the same reason.
constexpr std::string_view low_score_reason = "node scored low, switching model";

// Candidates are resolved before the plan, which picks among them; the profile's reasons later
// become the failover workspace summary.
TaskRoute routed_task(const stdfs::path& workspace, const std::string& task_text) {
    const routing::TaskProfile profile = routing::TaskProfile::from_prompt_and_workspace(task_text, workspace);
    TaskRoute route;
    route.candidates = provider_runtime::resolve_model_candidates(workspace);
    route.plan = provider_runtime::build_route_plan(workspace, route.candidates, profile);
    route.profile_reasons = profile.reasons;
    // Scores an answer against the captured profile; when should_switch is set, the pipeline fails
    // over even though the model answered.
    route.answer_should_switch = [profile](const std::string& answer) {
        return routing::NodeScore::evaluate(std::nullopt, answer, {}, profile).should_switch;
    };
    return route;
}

std::string failover_prompt_section(const FailoverInput& input) {
    routing::FailoverContext context;
    context.original_task = input.original_task;
    context.low_score_reasons = {std::string(low_score_reason)};
    context.workspace_summary = input.workspace_summary;
    context.last_error = input.last_error;
    return context.to_prompt_section();
}

}  // namespace

TaskServices TaskServices::standard() {
    TaskServices s;
    // Building the executor also installs the back end sandbox.json chooses; a file that cannot
    // be used gives the built-in policy after one warning on standard error.
    s.sandbox_policy = [](const stdfs::path& workspace, ExecutionMode mode) {
        // Reads this workspace's sandbox settings for the mode; if this throws, the pipeline uses
        // the mode's built-in policy.
        return runtime::settings::SandboxConfigStore::create(workspace).executor_for_mode_or_builtin(mode).policy;
    };
    s.ensure_default_mcp_entry = [](const stdfs::path& workspace) { cmd::status::ensure_default_context7(workspace); };
    // Servers listed before come from the cache at once and are listed again beside the run.
    s.register_mcp_tools = [](const stdfs::path& workspace, ToolRegistry& registry) -> std::function<void()> {
        // Reads MCP settings from the workspace and keeps the tool cache in the user directory. It
        // registers cached tools at once, with the default Context7 server added.
        const auto store = runtime::mcp::McpConfigStore::create(workspace);
        runtime::mcp::McpToolCache cache(store.paths().user_dir);
        runtime::mcp::McpCacheUpdate update = runtime::mcp::register_tools_cached(
            cmd::status::servers_with_default_context7(store), registry, cache);
        // The returned closure holds the update and its own copy of the cache; the pipeline runs
        // it on the listing thread after the registry is handed over.
        return [update = std::move(update), cache] { runtime::mcp::update_tool_cache(update, cache); };
    };
    s.expand_skill_prompt = [](const std::string& prompt, const stdfs::path& workspace) {
        return runtime::prompt::maybe_expand_skill_prompt(prompt, workspace);
    };
    s.route_task = routed_task;
    s.failover_section = failover_prompt_section;
    s.build_system_prompt = [](const stdfs::path& workspace, const std::vector<std::string>& tool_names,
                               ExecutionMode mode) {
        return runtime::prompt::build_system_prompt({.workspace = workspace, .tool_names = tool_names, .mode = mode});
    };
    s.outstyle_instruction = [](const stdfs::path& workspace) { return cmd::outstyle::outstyle_instruction(workspace); };
    // The insight instruction ignores the workspace.
    s.insight_instruction = [](const stdfs::path&) { return cmd::insight::insight_instruction(); };
    return s;
}

// Only routing, the failover section and the system prompt are required; every other member may be
// empty, and the pipeline skips it.
std::vector<std::string_view> TaskServices::missing_required() const {
    std::vector<std::string_view> missing;
    if (!route_task) missing.push_back("the model router");
    if (!failover_section) missing.push_back("the failover context");
    if (!build_system_prompt) missing.push_back("the system prompt");
    return missing;
}

}  // namespace zovane::cli::runner

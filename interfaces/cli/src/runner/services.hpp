#pragma once
// What the task pipeline asks of the other subsystems, one seam per step. `standard()` connects
// every service this build has; a seam left empty is either a step whose source this build does
// not have yet (the step then yields nothing, as it does when that source is not configured) or
// a step the run cannot do without (listed by `missing_required`, and the run fails with a clear
// error instead of pretending).
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "provider_runtime.hpp"
#include "sandbox/policy.hpp"
#include "schema/task.hpp"
#include "tools/registry.hpp"

namespace zovane::cli::runner {

namespace stdfs = std::filesystem;
using kernel::schema::ExecutionMode;
using runtime::tools::ToolRegistry;

using provider_runtime::ModelCandidate;
using runtime::model_routing::ModelRoutePlan;
using runtime::model_routing::RoutedModel;

// What the task profile and the model router decide for one task text.
struct TaskRoute {
    std::vector<ModelCandidate> candidates;
    std::optional<ModelRoutePlan> plan;             // none exactly when there are no candidates
    std::vector<std::string> profile_reasons;  // the failover context's workspace summary
    // Whether an answer scores low enough for the task to move to the next model.
    std::function<bool(const std::string& answer)> answer_should_switch;
};

// The failover context of one switch.
struct FailoverInput {
    std::string original_task;
    std::vector<std::string> workspace_summary;
    std::optional<std::string> last_error;
};

struct TaskServices {
    // The workspace's sandbox policy of a mode; throws when its settings do not read.
    // Unconnected: the built-in policy of the mode.
    std::function<runtime::sandbox::SandboxPolicy(const stdfs::path&, ExecutionMode)> sandbox_policy;
    // Adds the default remote MCP server entry when the settings lack it; throws on failure.
    // Runs beside the run, once its tools are known. Unconnected: nothing is added.
    std::function<void(const stdfs::path&)> ensure_default_mcp_entry;
    // Adds the tools of every enabled MCP server (the default entry included, written or not) to
    // the registry, and returns the work left for beside the run (empty: none). Unconnected: no
    // MCP tools.
    std::function<std::function<void()>(const stdfs::path&, ToolRegistry&)> register_mcp_tools;
    // A task text naming a skill ("/name args") becomes the skill's prompt. Unconnected: the text
    // is used as given.
    std::function<std::string(const std::string& prompt, const stdfs::path&)> expand_skill_prompt;
    // Task profile, route candidates and route plan of the task text. Required.
    std::function<TaskRoute(const stdfs::path&, const std::string& task_text)> route_task;
    // The "[Failover Context]" section put before the task text of a fallback attempt. Required.
    std::function<std::string(const FailoverInput&)> failover_section;
    // The system prompt for the workspace, the run's tool names and the mode. Required.
    std::function<std::string(const stdfs::path&, const std::vector<std::string>& tool_names, ExecutionMode)>
        build_system_prompt;
    // The effective output style's instruction, if any. Unconnected: none.
    std::function<std::optional<std::string>(const stdfs::path&)> outstyle_instruction;
    // The user's insight instruction, if any. Unconnected: none.
    std::function<std::optional<std::string>(const stdfs::path&)> insight_instruction;

    // Every service of this build.
    static TaskServices standard();
    // The required steps this build cannot run.
    std::vector<std::string_view> missing_required() const;
};

}  // namespace zovane::cli::runner

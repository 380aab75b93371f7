/*
 * Runs one task end to end. The sandbox is installed first. Tool listing then runs on its own
 * thread while the prompt is expanded, routed and styled, and the run waits for the registry only
 * once it needs tool names. The first attempt streams through the caller's callback, and later
 * attempts walk the routed fallbacks without streaming. The last outcome alone decides the state,
 * plan, learned facts and output.
 */
#include "runner/pipeline.hpp"

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "agent/supervisor.hpp"
#include "error.hpp"
#include "stores/learning.hpp"
#include "stores/model_health.hpp"
#include "run/run.hpp"
#include "runner/executor.hpp"
#include "text.hpp"

namespace zovane::cli::runner {

namespace json = platform::json;
using Clock = std::chrono::steady_clock;
using kernel::execution::TaskRunState;

namespace {

stdfs::path current_directory() {
    std::error_code ec;
    stdfs::path dir = stdfs::current_path(ec);
    if (ec) throw platform::Error::format("failed to read the current directory: {}", ec.message());
    return dir;
}

// The mode is installed before the policy. A missing policy service, or one that throws, leaves
// SandboxPolicy::for_mode of the mode.
void install_sandbox(const stdfs::path& workspace, const TaskServices& services, ExecutionMode mode) {
    std::optional<runtime::sandbox::SandboxPolicy> policy;
    if (services.sandbox_policy) {
        try {
            policy = services.sandbox_policy(workspace, mode);
        } catch (const std::exception&) {
            // Settings that do not read leave the built-in policy of the mode.
        }
    }
    runtime::sandbox::install_current_mode(mode);
    runtime::sandbox::install_global_policy(policy ? std::move(*policy)
                                                   : runtime::sandbox::SandboxPolicy::for_mode(mode));
}

// The built-in tools and those of the enabled MCP servers, made on a thread of their own beside
// the routing and the prompt work. Once the registry is handed over, the same thread writes the
// default MCP entry and brings the tool cache up to date, beside the run; the run joins it when
// it ends.
struct ToolListing {
    // A deferred future when neither MCP service exists, so get() builds the built-in registry on
    // the calling thread; otherwise the promise on beside feeds it.
    std::future<ToolRegistry> registry;
    // Declared after registry, so it is destroyed first: leaving run_task_in joins the thread and
    // waits for the default entry and the cache update.
    std::jthread beside;
};

ToolListing start_tool_listing(const stdfs::path& workspace, const TaskServices& services) {
    // Captures by copy so the closure stands alone on either thread; the closure add returns, the
    // cache update, comes back through after.
    auto list = [workspace, add = services.register_mcp_tools](std::function<void()>& after) {
        ToolRegistry registry = ToolRegistry::builtin();
        if (add) {
            try {
                after = add(workspace, registry);
            } catch (const std::exception&) {
                // A server that cannot be listed contributes no tools.
            }
        }
        return registry;
    };
    ToolListing listing;
    // Neither MCP service is present, so no thread is started and the registry is built lazily.
    if (!services.ensure_default_mcp_entry && !services.register_mcp_tools) {
        listing.registry = std::async(std::launch::deferred, [list] {
            std::function<void()> none;
            return list(none);
        });
        return listing;
    }
    std::promise<ToolRegistry> ready;
    listing.registry = ready.get_future();
    listing.beside = std::jthread([list, workspace, ensure = services.ensure_default_mcp_entry,
                                   ready = std::move(ready)]() mutable {
        std::function<void()> after;
        try {
            // The registry is handed over before the follow-up work, so registry.get() returns as
            // soon as listing ends; an exception from building it reaches get() instead.
            ready.set_value(list(after));
        } catch (...) {
            ready.set_exception(std::current_exception());
            return;
        }
        // Runs only after the hand-over, so the default entry and the cache update overlap the
        // model call instead of delaying it.
        if (ensure) {
            try {
                ensure(workspace);
            } catch (const std::exception&) {
                // Without the default entry the next run lists it all the same.
            }
        }
        if (after) {
            try {
                after();
            } catch (const std::exception&) {
                // The cache is a help only: the next run lists again.
            }
        }
    });
    return listing;
}

std::vector<std::string> sorted_names(const ToolRegistry& registry) {
    std::vector<std::string> names;
    for (auto name : registry.names()) names.emplace_back(name);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

const ModelCandidate* find_candidate(const std::vector<ModelCandidate>& candidates, const RoutedModel& routed) {
    for (const auto& c : candidates)
        if (c.provider_name == routed.provider_name && c.model_name == routed.model_name) return &c;
    return nullptr;
}

std::optional<std::string> failure_text(const ProviderAttemptResult& outcome) {
    if (outcome.response.is_answer()) return std::nullopt;
    return outcome.response.text();
}

void record_health(const stdfs::path& workspace, std::string_view provider, std::string_view model,
                   const ProviderAttemptResult& outcome) {
    provider_runtime::record_model_health(workspace, provider, model, outcome.response.is_answer(),
                                          failure_text(outcome));
}

// A pending question wins over the response: kind "tool_approval" waits for approval, and any
// other question, even a non-object one, waits for the user. Without a question an answer
// completes and a failure fails.
TaskRunState state_of(const ProviderAttemptResult& outcome) {
    if (outcome.pending_question) {
        const json::Tree& q = *outcome.pending_question;
        if (q.is_object()) {
            auto kind = q.find("kind");
            if (kind != q.end() && kind->is_string() && kind->get_ref<const std::string&>() == "tool_approval")
                return TaskRunState::WaitingForApproval;
        }
        return TaskRunState::WaitingForUser;
    }
    return outcome.response.is_answer() ? TaskRunState::Completed : TaskRunState::Failed;
}

// Native bytes that are not valid UTF-8 are converted lossily, so the workspace field is UTF-8
// text.
std::string path_text(const stdfs::path& path) {
    const std::string& s = path.native();
    return platform::text::is_valid_utf8(s) ? s : platform::text::lossy_utf8(s);
}

}  // namespace

// Piped input is appended after a separator, even when it is empty; "fix tests" with "log" gives
// "fix tests\n\n--- stdin ---\nlog".
std::string task_text_with_stdin(const std::string& prompt, const std::optional<std::string>& stdin) {
    if (!stdin) return prompt;
    return fmt::format("{}\n\n--- stdin ---\n{}", prompt, *stdin);
}

RunnerOutput run_task_with_stdin_and_stream(const std::string& prompt, const std::optional<std::string>& stdin,
                                            std::uint64_t max_iterations, ExecutionMode mode,
                                            ApprovalPolicy approval, const StreamCallback& on_stream) {
    return run_task_in(current_directory(), TaskServices::standard(), prompt, stdin, max_iterations, mode, approval,
                       on_stream);
}

RunnerOutput run_task_with_stdin(const std::string& prompt, const std::optional<std::string>& stdin,
                                 std::uint64_t max_iterations, ExecutionMode mode, ApprovalPolicy approval) {
    return run_task_with_stdin_and_stream(prompt, stdin, max_iterations, mode, approval, StreamCallback{});
}

RunnerOutput run_task_in(const stdfs::path& workspace, const TaskServices& services, const std::string& prompt,
                         const std::optional<std::string>& stdin, std::uint64_t max_iterations, ExecutionMode mode,
                         ApprovalPolicy approval, const StreamCallback& on_stream) {
    const auto start = Clock::now();
    // Required services are checked before the sandbox or the tool thread is touched, so a missing
    // one throws with nothing started.
    if (auto missing = services.missing_required(); !missing.empty())
        throw platform::Error::format("the task run is not available in this build: {} not built yet",
                                      fmt::join(missing, ", "));

    install_sandbox(workspace, services, mode);
    ToolListing listing = start_tool_listing(workspace, services);

    // Skill expansion works on the bare prompt and piped input is attached afterwards, so routing
    // and the model see both while the output prompt keeps only the expanded text.
    std::string expanded_prompt = prompt;
    if (services.expand_skill_prompt) expanded_prompt = services.expand_skill_prompt(prompt, workspace);
    const std::string task_text = task_text_with_stdin(expanded_prompt, stdin);
    TaskRoute route = services.route_task(workspace, task_text);
    std::optional<std::string> style;
    if (services.outstyle_instruction) style = services.outstyle_instruction(workspace);
    std::optional<std::string> insight;
    if (services.insight_instruction) insight = services.insight_instruction(workspace);

    // Blocks here until the listing hands over the registry, after routing, style and insight work
    // have overlapped it; an exception from building the registry rethrows here.
    auto registry = std::make_shared<const ToolRegistry>(listing.registry.get());
    const std::vector<std::string> tool_names = sorted_names(*registry);
    const std::vector<ToolDefinition> tool_definitions = build_tool_definitions(*registry, tool_names, mode);

    // The system prompt needs the sorted tool names; the style and insight sections are appended
    // after it, in that order, when present.
    std::string system_prompt = services.build_system_prompt(workspace, tool_names, mode);
    if (style) system_prompt += fmt::format("\n\n[User Style]\n{}", *style);
    if (insight) system_prompt += fmt::format("\n\n[User Insight]\n{}", *insight);

    // First attempt: the plan's primary, or the workspace's provider.
    const ModelCandidate* primary = route.plan ? find_candidate(route.candidates, route.plan->primary) : nullptr;
    // A plan whose primary has no candidate falls back to the workspace provider, yet health is
    // still recorded under the plan's primary names.
    const ModelProvider provider = primary ? primary->provider : provider_runtime::resolve_provider(workspace);
    const std::string health_provider = route.plan ? route.plan->primary.provider_name : "default";
    const std::string health_model = route.plan ? route.plan->primary.model_name : provider.model;
    std::string attempted_model = fmt::format("{}/{}", health_provider, health_model);
    ProviderAttemptResult outcome = execute_with_provider(tool_definitions, provider, system_prompt, task_text,
                                                          registry, workspace, max_iterations, mode, approval,
                                                          on_stream);
    // Recorded before any fallback runs, so every attempt that is made, the first included, leaves
    // one health entry.
    record_health(workspace, health_provider, health_model, outcome);

    // Failover: at most one attempt per routed model, fallbacks in plan order, none streamed.
    const std::size_t total = route.plan ? 1 + route.plan->fallbacks.size() : 1;
    for (std::size_t index = 0; index < total;) {
        // An answer ends failover unless the route's scorer asks to switch. A scored-down answer
        // fails over with no last error, since failure_text gives nullopt for answers.
        if (outcome.response.is_answer() &&
            !(route.answer_should_switch && route.answer_should_switch(outcome.response.text())))
            break;
        // A pending question ends failover whatever the response says.
        if (outcome.pending_question) break;
        ++index;
        if (!route.plan || index > route.plan->fallbacks.size()) continue;
        const RoutedModel& fallback = route.plan->fallbacks[index - 1];
        const ModelCandidate* candidate = find_candidate(route.candidates, fallback);
        // A fallback without a configured candidate is skipped: no attempt, no health entry, and
        // attempted_model stays unchanged.
        if (!candidate) continue;
        const FailoverInput context{.original_task = task_text,
                                    .workspace_summary = route.profile_reasons,
                                    .last_error = failure_text(outcome)};
        // Failover attempts put the failover section before the task text but keep the same system
        // prompt and tools. They pass an empty callback, so nothing streams.
        const std::string failover_prompt = fmt::format("{}\n\n{}", services.failover_section(context), task_text);
        outcome = execute_with_provider(tool_definitions, candidate->provider, system_prompt, failover_prompt,
                                        registry, workspace, max_iterations, mode, approval, StreamCallback{});
        record_health(workspace, fallback.provider_name, fallback.model_name, outcome);
        attempted_model = fmt::format("{}/{}", fallback.provider_name, fallback.model_name);
    }

    RunnerOutput out;
    kernel::schema::Task task{.prompt = expanded_prompt, .mode = mode, .stdin = stdin};
    // A pending question leaves the run with the bare plan; otherwise the Supervisor plans the
    // task built from the expanded prompt and the piped input.
    out.plan = outcome.pending_question
                   ? Plan{.task = expanded_prompt, .steps = {}, .mode = std::string(kernel::schema::display_text(mode))}
                   : kernel::agent::Supervisor{}.execute(task).plan;
    const TaskRunState state = state_of(outcome);
    // Facts are learned only from a completed run, using the full task text and the final answer.
    if (state == TaskRunState::Completed) {
        try {
            out.learned_facts = learning::learn_from_task(workspace, task_text, outcome.response.text());
        } catch (const std::exception&) {
            // Learning is a bonus: a failure leaves the run's outcome as it is.
        }
    }
    out.task_run = runtime::run::task_run_snapshot(std::nullopt, mode, expanded_prompt, state,
                                                   outcome.response.text());
    out.provider_response = std::move(outcome.response);
    out.prompt = std::move(expanded_prompt);
    out.mode = mode;
    out.max_iterations = max_iterations;
    out.tools = tool_names;
    out.workspace = path_text(workspace);
    // Usage and the API and tool durations are those of the last attempt only; total_duration_ms
    // alone covers the whole run, failover included.
    out.usage = outcome.usage;
    out.pending_question = std::move(outcome.pending_question);
    out.api_duration_ms = outcome.api_duration_ms;
    out.tool_duration_ms = outcome.tool_duration_ms;
    out.total_duration_ms = elapsed_ms(Clock::now() - start);
    out.attempted_model = std::move(attempted_model);
    return out;
}

}  // namespace zovane::cli::runner

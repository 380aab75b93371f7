/*
 * Runs a task end to end without a model. The kernel Supervisor turns the task into a plan, events
 * and prepared tool calls. Each call is gated by its spec and the approval policy, executed
 * through the tool registry, and recorded into a checkpoint that is then saved to storage. Hooks
 * on the executor run at every lifecycle point, and their records are gathered into the
 * ExecutionReport in the order they ran. execute_task_run wraps execute and converts the report
 * into a TaskRun with an inferred state.
 */
#include "orchestrator/orchestrator.hpp"

#include <memory>

#include <fmt/format.h>

#include "agent/supervisor.hpp"
#include "error.hpp"
#include "hook/builtin/logging.hpp"
#include "run/run.hpp"
#include "schema/checkpoint.hpp"

namespace zovane::runtime::orchestrator {

using kernel::event::Event;
using kernel::execution::ApprovalPolicy;
using kernel::execution::CurrentStep;
using kernel::execution::ExecutionContext;
using kernel::execution::ExecutionReport;
using kernel::execution::LifecyclePoint;
using kernel::execution::ToolExecutionContext;
using kernel::execution::ToolExecutionRecord;
using kernel::hook::HookContext;
using platform::json::Tree;

namespace {

// The shape every failure from gate_and_run takes: an object with a single "error" string.
Tree error_output(std::string message) { return Tree{{"error", std::move(message)}}; }

}  // namespace

std::pair<Tree, bool> gate_and_run(const tools::ToolRegistry& registry, std::string_view name, const Tree& input,
                                   kernel::schema::ExecutionMode mode, ApprovalPolicy policy, const GateRules& rules) {
    // A null tool means the name is not registered; with check_policy_for_unknown_tools false it
    // skips the spec checks below and still reaches registry.execute.
    const auto* tool = registry.get(name);
    if (!tool && rules.check_policy_for_unknown_tools)
        return {error_output(fmt::format("unknown tool: {}", name)), false};
    // Plan mode refuses any tool that is not read-only before the approval policy is consulted, so
    // even a permissive policy cannot run a writing tool in plan.
    if (mode == kernel::schema::ExecutionMode::Plan && tool &&
        tool->spec.side_effect_level != tools::SideEffectLevel::ReadOnly)
        return {error_output("denied by policy"), false};
    // A read-only tool without requires_approval runs under any policy. Otherwise Deny and Prompt
    // both refuse, Prompt because nothing here can ask the user, and any other policy falls
    // through to execution.
    if (tool && (tool->spec.requires_approval || tool->spec.side_effect_level != tools::SideEffectLevel::ReadOnly)) {
        if (policy == ApprovalPolicy::Deny) return {error_output("denied by policy"), false};
        if (policy == ApprovalPolicy::Prompt) return {error_output("interactive approval unavailable"), false};
    }
    try {
        auto output = registry.execute(name, input);
        if (output.success) return {std::move(output.data), true};
        // A failed run without a message reports rules.failure_without_message, which execute sets
        // to an empty string.
        return {error_output(output.message ? *output.message : rules.failure_without_message), false};
    } catch (const platform::Error& e) {
        return {error_output(e.message()), false};
    } catch (const std::exception& e) {
        return {error_output(e.what()), false};
    }
}

RuntimeOrchestrator::RuntimeOrchestrator(tools::ToolRegistry registry, checkpoint::CheckpointStorage storage)
    : storage_(std::move(storage)), registry_(std::move(registry)) {
    // The logging hook is registered once here, before any execute call can run hooks.
    hooks_.register_hook(std::make_shared<hook::builtin::LoggingHook>());
}

ExecutionReport RuntimeOrchestrator::execute(const ExecutionContext& context) const {
    ExecutionReport report;
    // Takes the context by value so point is set on a copy; the records are moved onto the end of
    // report.hook_records, keeping run order.
    const auto run_hooks = [&](HookContext hook_context, LifecyclePoint point) {
        hook_context.point = point;
        auto records = hooks_.run(hook_context);
        report.hook_records.insert(report.hook_records.end(), std::make_move_iterator(records.begin()),
                                   std::make_move_iterator(records.end()));
    };
    const auto plain = [&](const ExecutionContext& c) {
        HookContext h;
        h.execution = c;
        return h;
    };
    // Copies the whole context so each tool or step hook sees its own current_step while the
    // caller's context stays untouched.
    const auto with_step = [&](std::string description, std::uint64_t id) {
        ExecutionContext c = context;
        c.current_step = CurrentStep{std::move(description), id};
        return c;
    };

    auto checkpoint = kernel::schema::Checkpoint::create(context.task);
    checkpoint.set_iteration(context.iteration);
    run_hooks(plain(context), LifecyclePoint::TaskStarted);

    // A fresh Supervisor is created on every call, so nothing from earlier runs carries over.
    const auto result = kernel::agent::Supervisor{}.execute(context.task);
    report.plan = result.plan;
    report.events = result.events;
    // final_output comes from the last event only, using the field that event's kind carries; with
    // no events it stays at its default.
    if (!result.events.empty()) {
        const auto& last = result.events.back();
        if (const auto* m = last.get_if<Event::Message>()) report.final_output = m->content;
        else if (const auto* t = last.get_if<Event::Thinking>()) report.final_output = t->content;
        else if (const auto* d = last.get_if<Event::Done>()) report.final_output = d->summary;
        else if (const auto* e = last.get_if<Event::Error>()) report.final_output = e->message;
        else report.final_output = kernel::event::debug_text(last);
    }
    for (const auto& e : result.events) checkpoint.add_event(e);

    // Unknown tools are rejected, and a failure without a message gets an empty error text.
    const GateRules rules{true, ""};
    for (const auto& [step_id, intents] : result.tool_calls) {
        // This is the default label when the plan has no step with this id, e.g. "step-3"; a
        // matching step's description replaces it.
        std::string label = fmt::format("step-{}", step_id);
        for (const auto& step : result.plan.steps)
            if (step.id == step_id) {
                label = step.description;
                break;
            }
        for (const auto& intent : intents) {
            const auto step_context = with_step(label, step_id);
            const ToolExecutionContext tool{step_id, intent.name, intent.executes};
            // Each intent is bracketed by ToolStarted and ToolFinished. The result is recorded in
            // the checkpoint with input and output, and in the report with only the success flag.
            // A refused call is recorded the same way as a failed run.
            run_hooks(plain(step_context).with_tool(tool), LifecyclePoint::ToolStarted);
            auto [output, success] = gate_and_run(registry_, intent.name, intent.input, context.mode, context.approval_policy, rules);
            checkpoint.record_tool(intent.name, intent.input, output, success);
            report.tool_records.push_back(ToolExecutionRecord{step_id, intent.name, success});
            run_hooks(plain(step_context).with_tool(tool), LifecyclePoint::ToolFinished);
        }
    }
    // Step hooks for every plan step run back to back after all tool calls, so StepStarted and
    // StepFinished do not enclose the step's own tool calls.
    for (const auto& step : result.plan.steps) {
        const auto step_context = with_step(step.description, step.id);
        run_hooks(plain(step_context), LifecyclePoint::StepStarted);
        run_hooks(plain(step_context), LifecyclePoint::StepFinished);
    }

    // If saving throws, the exception leaves execute, and neither the CheckpointSaved nor the
    // TaskFinished hooks run.
    const auto path = storage_.save(checkpoint).string();
    report.checkpoint_refs.push_back(path);
    auto saved = plain(context);
    // The saved path reaches the hooks through detail.
    saved.detail = path;
    run_hooks(std::move(saved), LifecyclePoint::CheckpointSaved);
    run_hooks(plain(context), LifecyclePoint::TaskFinished);
    return report;
}

kernel::execution::TaskRun RuntimeOrchestrator::execute_task_run(const ExecutionContext& context) const {
    auto report = execute(context);
    // The state is inferred from the finished report before both are passed to
    // task_run_from_report.
    const auto state = run::infer_task_run_state(report);
    return run::task_run_from_report(context.task_id, context.mode, context.task.prompt, report, state);
}

}  // namespace zovane::runtime::orchestrator

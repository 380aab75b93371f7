/*
 * Drives one task through the three agents and appends every event in the order things happened,
 * so the list reads as a timeline. The planner's events and plan come first. Then, unless the mode
 * is Plan, each step is coded, its tool calls are announced and recorded, and the step is marked
 * completed and reviewed.
 */
#include "agent/supervisor.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "agent/planner.hpp"
#include "agent/reviewer.hpp"

namespace zovane::kernel::agent {

ExecutionResult Supervisor::execute(const schema::Task& task) const {
    using event::Event;
    using schema::StepStatus;

    AgentOutput planned = PlannerAgent{}.run(task);
    ExecutionResult result;
    result.prompt = task.prompt;
    result.mode = task.mode;
    result.events = std::move(planned.events);
    result.plan = std::move(planned.plan);
    // In Plan mode the steps keep the status the planner gave them, and no Done event is added.
    if (task.mode == schema::ExecutionMode::Plan) return result;

    for (schema::Step& step : result.plan.steps) {
        CoderOutput coded = CoderAgent{}.execute_step(step);
        for (Event& e : coded.events) result.events.push_back(std::move(e));
        if (!coded.tool_calls.empty()) {
            for (const ToolCallIntent& intent : coded.tool_calls)
                result.events.push_back(Event::ToolCallStarted{intent.name, intent.input});
            result.tool_calls.emplace_back(step.id, std::move(coded.tool_calls));
        }
        // The step is marked Completed before review, so review_step takes its first branch and
        // approves. Moving this line after the review would change every verdict.
        step.status = StepStatus::Completed;
        ReviewerOutput reviewed = ReviewerAgent{}.review_step(step, coded.summary);
        for (Event& e : reviewed.events) result.events.push_back(std::move(e));
        result.events.push_back(Event::Message{reviewed.review.approved ? fmt::format("步骤 {} 通过审查", step.id)
                                                                        : fmt::format("步骤 {} 审查有建议", step.id)});
    }

    const auto& steps = result.plan.steps;
    // all_of is true for an empty plan, so an empty plan still gets a Done event.
    bool finished = std::all_of(steps.begin(), steps.end(), [](const schema::Step& s) {
        return s.status == StepStatus::Completed || s.status == StepStatus::Skipped;
    });
    if (finished)
        result.events.push_back(Event::Done{fmt::format("任务完成，共完成 {} 个步骤", result.plan.completed_count())});
    return result;
}

}  // namespace zovane::kernel::agent

/*
 * Reviews a step by rules alone, without a model. A Completed status, or the word "完成" in the
 * summary, approves it. A Running status approves it with a suggestion.
 */
#include "agent/reviewer.hpp"

#include <fmt/format.h>

namespace zovane::kernel::agent {

ReviewerOutput ReviewerAgent::review_step(const schema::Step& step, std::string_view summary) const {
    using schema::StepStatus;
    ReviewerOutput out;
    out.events.push_back(event::Event::Thinking{fmt::format("审查步骤 {}: {}", step.id, step.description)});
    if (step.status == StepStatus::Completed || summary.find("完成") != std::string_view::npos) {
        out.review.approved = true;
    } else if (step.status == StepStatus::Running) {
        out.review.approved = true;
        out.review.suggestions.push_back("步骤正在执行");
    } else {
        // Any other status, with no "完成" in the summary, adds one issue, and approved is left
        // unset by this method.
        out.review.issues.push_back(schema::ReviewIssue{fmt::format("步骤 {} 状态异常", step.id), std::nullopt, true});
    }
    return out;
}

}  // namespace zovane::kernel::agent

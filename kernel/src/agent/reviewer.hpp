#pragma once
// Judges one prepared step by its status and the coder's summary.
#include <string_view>
#include <vector>

#include "events.hpp"
#include "schema/plan.hpp"
#include "schema/review.hpp"

namespace zovane::kernel::agent {

struct ReviewerOutput {
    schema::Review review;
    std::vector<event::Event> events;
};

struct ReviewerAgent {
    ReviewerOutput review_step(const schema::Step& step, std::string_view summary) const;
};

}  // namespace zovane::kernel::agent

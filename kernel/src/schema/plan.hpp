#pragma once
// The numbered steps the planner makes for a task.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/fwd.hpp"

namespace zovane::kernel::schema {

enum class StepStatus { Pending, Running, Completed, Failed, Skipped };

// The capitalised variant name, as the command line lists plan steps.
std::string_view debug_text(StepStatus status);

struct Step {
    std::uint64_t id = 0;
    std::string description;
    std::vector<std::string> tools;
    std::string expected_output;
    StepStatus status = StepStatus::Pending;

    bool operator==(const Step&) const = default;
};

struct Plan {
    std::string task;
    std::vector<Step> steps;
    std::string mode;  // free text: the planner writes the mode's debug text

    std::size_t completed_count() const;

    bool operator==(const Plan&) const = default;
};

}  // namespace zovane::kernel::schema

template <>
struct zovane::platform::json::EnumNames<zovane::kernel::schema::StepStatus> {
    using E = zovane::kernel::schema::StepStatus;
    static constexpr std::array<std::string_view, 5> names{"pending", "running", "completed", "failed", "skipped"};
    static constexpr std::array<E, 5> values{E::Pending, E::Running, E::Completed, E::Failed, E::Skipped};
};

ZOVANE_JSON_DECLARE(zovane::kernel::schema::Step);
ZOVANE_JSON_DECLARE(zovane::kernel::schema::Plan);

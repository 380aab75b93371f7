#pragma once
// The reviewer's verdict on one step. Kept in memory only.
#include <optional>
#include <string>
#include <vector>

namespace zovane::kernel::schema {

struct ReviewIssue {
    std::string message;
    std::optional<std::string> detail;
    bool flagged = false;

    bool operator==(const ReviewIssue&) const = default;
};

struct Review {
    std::vector<ReviewIssue> issues;
    std::vector<std::string> suggestions;
    bool approved = false;

    bool operator==(const Review&) const = default;
};

}  // namespace zovane::kernel::schema

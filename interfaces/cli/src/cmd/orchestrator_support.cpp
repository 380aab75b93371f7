/*
 * Turns an optional summary record into labelled lines joined with line breaks. The header and
 * task always come first. Roles, reporter, overall, risks, next action, conflicts and items follow
 * in that fixed order, each only when it has content.
 */
#include "cmd/orchestrator_support.hpp"

#include <vector>

#include <fmt/format.h>

#include "text.hpp"

namespace zovane::cli::cmd::orchestrator_support {

std::optional<std::string> format_summary_record(const std::optional<kernel::execution::SummaryRecord>& record) {
    if (!record) return std::nullopt;
    std::vector<std::string> lines{"[Summary Record]", fmt::format("Task: {}", record->task)};
    // An absent value, or one that is blank after trimming, adds no line; a present value is
    // printed trimmed.
    const auto optional_line = [&](const char* label, const std::optional<std::string>& value) {
        if (!value) return;
        const auto t = platform::text::trim(*value);
        if (!t.empty()) lines.push_back(fmt::format("{}: {}", label, t));
    };
    const auto list = [&](const char* heading, const std::vector<std::string>& items) {
        if (items.empty()) return;
        lines.emplace_back(heading);
        for (const auto& i : items) lines.push_back(fmt::format("  - {}", i));
    };
    if (!record->roles.empty()) lines.push_back(fmt::format("Roles: {}", fmt::join(record->roles, ", ")));
    optional_line("Reporter", record->reporter_summary);
    optional_line("Overall", record->overall_conclusion);
    list("Key Risks:", record->key_risks);
    optional_line("Next", record->recommended_next_action);
    list("Conflicts:", record->conflicts);
    if (!record->items.empty()) {
        lines.emplace_back("Items:");
        for (const auto& item : record->items)
            lines.push_back(fmt::format("  - {} [{}]: {}", item.role_id, item.route, item.output));
    }
    return fmt::format("{}", fmt::join(lines, "\n"));
}

}  // namespace zovane::cli::cmd::orchestrator_support

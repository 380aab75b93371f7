/*
 * Counts a run's learned facts by kind and builds one Chinese wiki notice from the non-zero
 * counts, in the fixed order preferences, workflows, decisions. General facts fall through the
 * switch uncounted.
 */
#include "runner/learned_summary.hpp"

#include <fmt/format.h>

namespace zovane::cli::runner {

std::optional<std::string> format_learned_facts_summary(const std::vector<learning::LearnedFact>& facts) {
    if (facts.empty()) return std::nullopt;
    using runtime::memory::MemoryKind;
    std::size_t preferences = 0, workflows = 0, decisions = 0;
    for (const auto& f : facts) {
        switch (f.kind) {
            case MemoryKind::Preference: ++preferences; break;
            case MemoryKind::Workflow: ++workflows; break;
            case MemoryKind::Decision: ++decisions; break;
            case MemoryKind::General: break;
        }
    }
    // With two preferences and one decision the result reads "本轮已写入项目 wiki：偏好 2 条，决策 1 条".
    std::vector<std::string> parts;
    if (preferences) parts.push_back(fmt::format("偏好 {} 条", preferences));
    if (workflows) parts.push_back(fmt::format("流程 {} 条", workflows));
    if (decisions) parts.push_back(fmt::format("决策 {} 条", decisions));
    return fmt::format("本轮已写入项目 wiki：{}", fmt::join(parts, "，"));
}

}  // namespace zovane::cli::runner

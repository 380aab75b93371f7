#pragma once
// What routing knows about a task and its models: the task profile (languages, frameworks,
// surfaces and kinds found by plain word and path tests), the score of one reply (whether to move
// on to the next model), the failover section told to that next model, and the route plan the
// model router builds. No model is asked for any of it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zovane::runtime::model_routing {

namespace stdfs = std::filesystem;

// Appends `value` unless an equal text is already there.
void push_unique(std::vector<std::string>& list, std::string_view value);

struct TaskProfile {
    std::vector<std::string> languages;   // "rust", "go", "python", "node"
    std::vector<std::string> frameworks;  // "react", "vue", "next"
    std::vector<std::string> surfaces;    // "cli", "tui", "lsp", "runtime", "kernel"
    std::vector<std::string> task_kinds;  // "implementation", "refactor", "bugfix", "test", "docs"
    std::vector<std::string> reasons;     // one per detection, in detection order
    bool reasoning_heavy = false;
    std::uint8_t risk_level = 0;  // 0 normal, 1 Rust implementation, 2 multi-surface Rust work

    bool operator==(const TaskProfile&) const = default;

    // Reads only file-system metadata of a few marker paths under `workspace`.
    static TaskProfile from_prompt_and_workspace(std::string_view prompt, const stdfs::path& workspace);
};

// One executed tool of an attempt: its name and whether it succeeded.
using ToolOutcome = std::pair<std::string, bool>;

struct NodeScore {
    std::vector<std::string> reasons;  // never empty
    bool should_switch = false;

    bool operator==(const NodeScore&) const = default;

    static NodeScore evaluate(const std::optional<std::string>& error, std::string_view reply,
                              const std::vector<ToolOutcome>& tool_results, const TaskProfile& profile);
};

// What the next model of a failover is told about the run so far.
struct FailoverContext {
    std::string original_task;
    std::vector<std::string> completed_steps;
    std::vector<std::string> tool_summary;
    std::vector<std::string> low_score_reasons;
    std::vector<std::string> workspace_summary;
    std::vector<std::string> retained_facts;
    std::optional<std::string> last_error;

    // "[Failover Context]" and its non-empty blocks, lines joined by "\n", no final line feed.
    std::string to_prompt_section() const;
};

struct RoutedModel {
    std::string provider_name;
    std::string model_name;
    std::vector<std::string> reasons;  // in the order the score's terms applied
    std::int32_t route_score = 0;      // higher is tried earlier
    bool needs_thinking = false;

    bool operator==(const RoutedModel&) const = default;
};

struct ModelRoutePlan {
    RoutedModel primary;
    std::vector<RoutedModel> fallbacks;  // in the order they are tried
    std::string reason;

    bool operator==(const ModelRoutePlan&) const = default;
};

}  // namespace zovane::runtime::model_routing

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "model_routing/model_routing.hpp"
#include "text.hpp"

namespace zovane::runtime::model_routing {

namespace text = platform::text;

namespace {

bool has(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

template <std::size_t N>
bool has_any(std::string_view s, const std::array<std::string_view, N>& parts) {
    return std::any_of(parts.begin(), parts.end(), [&](std::string_view p) { return has(s, p); });
}

NodeScore switching(std::string reason) { return {{std::move(reason)}, true}; }

NodeScore score_error(const std::string& error) {
    const std::string e = text::to_lower(error);
    if (has(e, "timeout") || has(e, "timed out")) return switching("provider timeout, switching model");
    if (has(e, "rate limit") || has(e, "429")) return switching("rate limited, switching model");
    if (has(e, "401") || has(e, "403") || has(e, "unauthorized")) return switching("authentication error, switching model");
    if (has(e, "503") || has(e, "502") || has(e, "unavailable")) return switching("service unavailable, switching model");
    return switching(fmt::format("provider error: {}", error));
}

constexpr std::array<std::string_view, 8> refusals{
    "i cannot", "i'm unable", "i am unable", "i can't", "无法", "不能", "不支持", "我不能",
};
constexpr std::array<std::string_view, 4> clarifications{
    "i don't have enough information", "i need more context", "please provide more details", "could you clarify",
};
constexpr std::array<std::string_view, 5> repetitions{
    "as i mentioned", "as mentioned earlier", "如前所述", "as discussed", "to reiterate",
};
constexpr std::array<std::string_view, 7> code_markers{"```", "fn ", "impl ", "struct ", "class ", "def ", "func "};

}  // namespace

NodeScore NodeScore::evaluate(const std::optional<std::string>& error, std::string_view reply,
                              const std::vector<ToolOutcome>& tool_results, const TaskProfile& profile) {
    if (error) return score_error(*error);
    if (text::trim(reply).empty()) return switching("empty response from model");

    std::vector<std::string> failed;
    for (const auto& [name, ok] : tool_results) {
        if (!ok) failed.push_back(name);
    }
    if (tool_results.size() >= 3 && failed.size() > tool_results.size() / 2)
        return switching(fmt::format("majority of tools failed: {}", text::debug_list(failed)));

    const std::string lower = text::to_lower(reply);
    const std::size_t length = lower.size();
    if (length < 300 && has_any(lower, refusals)) return switching("model indicates inability to proceed");

    std::vector<std::string> reasons;
    if (length < 400) {
        for (std::string_view phrase : clarifications) {
            if (has(lower, phrase)) reasons.push_back(fmt::format("model asks for clarification without progress: {}", phrase));
        }
    }
    if (!profile.languages.empty() && tool_results.empty() && length > 500 &&
        std::none_of(profile.languages.begin(), profile.languages.end(),
                     [&](const std::string& l) { return has(lower, text::to_lower(l)); }))
        reasons.emplace_back("response does not reflect expected language context");
    const auto repeated = std::count_if(repetitions.begin(), repetitions.end(), [&](std::string_view p) { return has(lower, p); });
    if (repeated > 1) reasons.emplace_back("response contains repetitive patterns");
    const bool implementation =
        std::find(profile.task_kinds.begin(), profile.task_kinds.end(), "implementation") != profile.task_kinds.end();
    if (implementation && tool_results.empty() && !has_any(reply, code_markers))
        reasons.emplace_back("implementation task but no code or tool usage");

    if (!reasons.empty()) {
        const bool should_switch = reasons.size() >= 2;
        return {std::move(reasons), should_switch};
    }
    return {{"node completed successfully"}, false};
}

std::string FailoverContext::to_prompt_section() const {
    std::vector<std::string> lines{"[Failover Context]", "Original Task:", original_task};
    auto block = [&](std::string_view heading, const std::vector<std::string>& entries) {
        if (entries.empty()) return;
        lines.emplace_back(heading);
        for (const auto& e : entries) lines.push_back(fmt::format("- {}", e));
    };
    block("Completed Steps:", completed_steps);
    block("Tool Summary:", tool_summary);
    if (last_error) {
        lines.emplace_back("Last Error:");
        lines.push_back(*last_error);
    }
    block("Low Score Reasons:", low_score_reasons);
    block("Workspace Summary:", workspace_summary);
    block("Retained Facts:", retained_facts);
    return fmt::format("{}", fmt::join(lines, "\n"));
}

}  // namespace zovane::runtime::model_routing

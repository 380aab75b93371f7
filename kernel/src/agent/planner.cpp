/*
 * Builds a fixed plan for a task. Three analysis steps come first; unless the task is in Plan
 * mode, an execution step and a verification step follow. The prompt decides two things: keywords
 * add web search to the scanning step, and words naming MCP tools add those tools to the execution
 * step. The output holds the plan and three events, ending in Done.
 */
#include "agent/planner.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "text.hpp"

namespace zovane::kernel::agent {

namespace {

using schema::Step;
using schema::StepStatus;

// Tried in this order on the lower-cased prompt; the first found adds web search once.
constexpr std::array<std::string_view, 6> web_keywords{"搜索", "联网", "web", "search", "docs", "文档"};

// Trimmed from both ends of an MCP tool name, so "(mcp.git.log)," becomes "mcp.git.log".
constexpr std::string_view name_punctuation = ",.;:()[]{}\"'";

// A substring match on the lower-cased prompt: "Search" and "DOCS" match, and so does "research",
// because it contains "search".
bool wants_web(std::string_view prompt) {
    std::string lower = platform::text::to_lower(prompt);
    return std::any_of(web_keywords.begin(), web_keywords.end(),
                       [&](std::string_view k) { return lower.find(k) != std::string::npos; });
}

Step make_step(std::uint64_t id, std::string description, std::vector<std::string> tools, std::string expected) {
    return Step{id, std::move(description), std::move(tools), std::move(expected), StepStatus::Pending};
}

}  // namespace

std::vector<std::string> mcp_tool_names(std::string_view prompt) {
    std::vector<std::string> names;
    for (std::string_view piece : platform::text::split_whitespace(prompt)) {
        // The piece must start with "mcp." and hold at least two dots: "mcp.github" is skipped,
        // while "mcp.github.issues," is kept. Duplicates are kept too.
        if (!piece.starts_with("mcp.") || std::count(piece.begin(), piece.end(), '.') < 2) continue;
        std::size_t first = piece.find_first_not_of(name_punctuation);
        if (first == std::string_view::npos) continue;  // cannot happen: the piece starts with "m"
        // Only trailing punctuation can be removed in practice; a piece that starts with "mcp."
        // has no leading punctuation.
        std::size_t last = piece.find_last_not_of(name_punctuation);
        names.emplace_back(piece.substr(first, last - first + 1));
    }
    return names;
}

AgentOutput PlannerAgent::run(const schema::Task& task) const {
    // Web search is added once at most, after the two file tools.
    std::vector<std::string> scan_tools{"fs.read", "fs.search"};
    if (wants_web(task.prompt)) scan_tools.emplace_back("web.search");

    std::vector<Step> steps;
    steps.push_back(make_step(1, "分析任务需求和约束", {"fs.read"}, "明确的任务目标"));
    steps.push_back(make_step(2, "扫描工作区上下文", std::move(scan_tools), "相关文件和代码"));
    steps.push_back(make_step(3, "制定执行方案", {}, "具体的执行步骤"));
    // A Plan-mode task stops after step 3, so its plan has no tool calls that execute.
    if (task.mode != schema::ExecutionMode::Plan) {
        std::vector<std::string> tools{"shell.exec", "git.diff"};
        // MCP tool names follow the two fixed tools, in the order they appear in the prompt.
        for (std::string& name : mcp_tool_names(task.prompt)) tools.push_back(std::move(name));
        steps.push_back(make_step(4, "执行工具调用", std::move(tools), "执行结果"));
        steps.push_back(make_step(5, "验证执行结果", {}, "验证报告"));
    }

    std::vector<std::string> descriptions;
    for (const Step& s : steps) descriptions.push_back(s.description);

    AgentOutput out;
    out.prompt = task.prompt;
    // The plan records the mode by its debug name, next to the prompt and the steps.
    out.plan = schema::Plan{task.prompt, std::move(steps), std::string(schema::debug_text(task.mode))};
    out.events.push_back(event::Event::Message{fmt::format("收到任务：{}", task.prompt)});
    out.events.push_back(event::Event::PlanGenerated{std::move(descriptions)});
    out.events.push_back(event::Event::Done{"规划完成，等待执行"});
    out.mode = task.mode;
    return out;
}

}  // namespace zovane::kernel::agent

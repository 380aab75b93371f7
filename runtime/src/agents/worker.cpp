/*
 * Runs one sub-agent role through the kernel planner and supervisor and turns the outcome into a
 * one-line Chinese summary. run_sub_agent resolves the role's model route, runs both kernel agents
 * on the same task, then build_role_summary reads the supervisor's result. Within it, coverage
 * names the tool families seen in the tool calls, and the last Done or Error event supplies the
 * conclusion. Any failure signal in the events picks the failed wording over the ok one. The
 * returned events wrap the kernel events between a start message, a model-policy thinking line and
 * a done message.
 */
#include "agents/worker.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "agent/planner.hpp"
#include "agents/model_router.hpp"
#include "text.hpp"

namespace zovane::runtime::agents::worker {

namespace text = platform::text;
using kernel::event::Event;

namespace {

// Matched as substrings of the lower-cased text, so the English entries match in any case.
constexpr std::array<std::string_view, 12> failure_signals{"失败", "错误", "阻塞", "风险",   "回归",       "冲突",
                                                           "failed", "error", "blocked", "risk", "regression", "conflict"};

std::string coverage(const kernel::agent::ExecutionResult& result) {
    bool file = false, shell = false, diff = false, web = false, mcp = false;
    for (const auto& [step, intents] : result.tool_calls) {
        for (const auto& intent : intents) {
            const auto& n = intent.name;
            file |= n.starts_with("fs.");
            shell |= n == "shell.exec";
            diff |= n == "git.diff";
            web |= n == "web.search";
            mcp |= n.starts_with("mcp.");
        }
    }
    // Tool families are reported by fixed priority. File reads combine only with shell and diff,
    // and web search and MCP appear only when none of file, shell or diff was seen.
    if (file) {
        if (shell && diff) return "代码读取、命令执行与差异检查";
        if (diff) return "代码读取与差异检查";
        if (shell) return "代码读取与命令执行";
        return "代码读取";
    }
    if (shell) return "命令执行";
    if (diff) return "差异检查";
    if (web) return "联网检索";
    if (mcp) return "外部 MCP 工具";
    return "基础执行流程";
}

struct RoleWording {
    std::string_view id, ok, failed, sentence;
};

// Each sentence template takes four arguments in order: the ok or failed label, the completed step
// count, the coverage phrase and the conclusion. The last entry, with an empty id, is the fallback
// for roles not listed.
constexpr std::array<RoleWording, 9> wordings{{
    {"requirement-analyst", "需求约束已整理", "需求风险已识别", "{}，完成 {} 个步骤，分析覆盖 {}。需求结论：{}"},
    {"system-architect", "架构结论已整理", "架构风险已识别", "{}，完成 {} 个步骤，重点覆盖 {}。架构结论：{}"},
    {"repo-explorer", "仓库线索已整理", "仓库阻塞线索已识别", "{}，完成 {} 个步骤，重点覆盖 {}。探索结论：{}"},
    {"implementer", "实现结果已整理", "实现阻塞已识别", "{}，完成 {} 个步骤，执行涉及 {}。实现结论：{}"},
    {"test-engineer", "验证结果已整理", "验证风险已识别", "{}，完成 {} 个步骤，检查覆盖 {}。测试结论：{}"},
    {"code-reviewer", "审查结果已整理", "审查风险已识别", "{}，完成 {} 个步骤，重点检查 {}。审查结论：{}"},
    {"devops-operator", "交付检查已整理", "交付阻塞已识别", "{}，完成 {} 个步骤，操作涉及 {}。交付结论：{}"},
    {"reporter", "汇总结论已生成", "汇总风险已生成", "{}，完成 {} 个步骤，参考了 {}。主结论：{}"},
    {"", "执行结果已整理", "执行风险已识别", "{}，完成 {} 个步骤，覆盖 {}。执行结论：{}"},
}};

}  // namespace

bool contains_failure_signal(std::string_view s) {
    const auto lower = text::to_lower(s);
    return std::any_of(failure_signals.begin(), failure_signals.end(),
                       [&](std::string_view w) { return lower.find(w) != lower.npos; });
}

std::string resolve_role_model_summary(const AgentRole& role) { return role.model_policy.describe(); }

std::string build_role_summary(const AgentRole& role, const kernel::agent::ExecutionResult& result) {
    const auto completed = result.plan.completed_count();
    const auto covered = coverage(result);

    std::string conclusion;
    // Scans backwards, so whichever of Done or Error came last supplies the conclusion.
    for (auto it = result.events.rbegin(); it != result.events.rend(); ++it) {
        if (const auto* done = it->get_if<Event::Done>()) {
            conclusion = std::string(text::trim(done->summary));
            break;
        }
        if (const auto* error = it->get_if<Event::Error>()) {
            conclusion = std::string(text::trim(error->message));
            break;
        }
    }
    if (conclusion.empty()) conclusion = "任务已完成";

    // A failure is any failed tool call, any Error event, or a failure signal in a message,
    // thinking or done text; one is enough.
    const bool failure = std::any_of(result.events.begin(), result.events.end(), [](const Event& e) {
        if (const auto* m = e.get_if<Event::Message>()) return contains_failure_signal(m->content);
        if (const auto* t = e.get_if<Event::Thinking>()) return contains_failure_signal(t->content);
        if (const auto* f = e.get_if<Event::ToolCallFinished>()) return !f->success;
        if (const auto* d = e.get_if<Event::Done>()) return contains_failure_signal(d->summary);
        return e.is<Event::Error>();
    });

    const auto* wording = &wordings.back();
    for (const auto& w : wordings)
        if (w.id == role.id) {
            wording = &w;
            break;
        }
    // fmt::runtime is needed because the template is picked at run time rather than being a
    // literal checked at compile time.
    return fmt::format(fmt::runtime(wording->sentence), failure ? wording->failed : wording->ok, completed, covered,
                       conclusion);
}

WorkerRunResult run_sub_agent(SubAgentTask task, AgentRole role, const std::filesystem::path& workspace,
                              const TaskProfile& profile) {
    const kernel::schema::Task kernel_task{task.prompt, kernel::schema::ExecutionMode::Build, std::nullopt};
    auto route = model_router::resolve_role_route(workspace, role, profile);
    // Without a resolved route, the role's own model policy description is used as the summary.
    std::string model_summary = route ? route->second : resolve_role_model_summary(role);

    auto planned = kernel::agent::PlannerAgent{}.run(kernel_task);
    auto result = kernel::agent::Supervisor{}.execute(kernel_task);
    std::string summary = build_role_summary(role, result);

    std::vector<Event> events;
    // The three extra slots hold the start message, the model-policy thinking line and the done
    // message added around the kernel events.
    events.reserve(planned.events.size() + result.events.size() + 3);
    events.emplace_back(Event::Message{fmt::format("子 Agent [{}] 开始处理任务：{}", role.id, task.title)});
    events.emplace_back(Event::Thinking{fmt::format("角色模型策略：{}", model_summary)});
    for (auto& e : planned.events) events.push_back(std::move(e));
    for (auto& e : result.events) events.push_back(std::move(e));
    events.emplace_back(Event::Done{fmt::format("子 Agent [{}] 完成任务：{}", role.id, task.title)});

    WorkerRunResult out;
    // Reads task.id before task is moved on the next line.
    out.worker_id = task.id;
    out.task = std::move(task);
    out.role = std::move(role);
    out.summary = std::move(summary);
    out.success = true;
    out.events = std::move(events);
    out.model_summary = std::move(model_summary);
    out.route = std::move(route);
    return out;
}

}  // namespace zovane::runtime::agents::worker

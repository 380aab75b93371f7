/*
 * Turns a prompt into an AgentExecutionPlan. parse_orchestration_hint and
 * strip_orchestration_prefix read an optional case-insensitive ULW prefix and its options, and
 * analyze_task scores complexity and risk and classifies the prompt by keywords. score_roles gives
 * each registry role one score, and build_execution_plan picks the top roles, makes room for a
 * reporter, resolves model routes and splits the tasks into parallel groups. Only the prefix
 * decides between dynamic and fixed mode.
 */
#include "agents/planner.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "agents/model_router.hpp"
#include "text.hpp"

namespace zovane::runtime::agents::planner {

namespace text = platform::text;
using kernel::agent::OrchestrationMode;
using kernel::agent::PlannedRole;
using kernel::agent::SubAgentTask;

namespace {

// This is a plain substring search, so short keywords also match inside longer words, for example
// "test" in "latest" or "查" in any text that contains it.
bool contains_any(std::string_view haystack, std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view w) { return haystack.find(w) != std::string_view::npos; });
}

// Compares the first three characters after upper-casing, so "ulw", "Ulw" and "ULW" all match, and
// so does any longer word that starts with them.
bool has_prefix(std::string_view trimmed) {
    return text::to_upper(text::take_chars(trimmed, 3)).starts_with("ULW");
}

// Where the characters whose upper-case forms make up the prefix end in the original text. One
// character can upper-case to more than a letter ("\u1e98" gives "W" and a combining ring), so the
// three letters need not be three bytes of the original; the cut falls after whole characters.
std::size_t prefix_end(std::string_view trimmed) {
    std::size_t pos = 0;
    std::size_t upper_bytes = 0;
    // Stops as soon as the upper-cased bytes reach three. For plain ASCII this happens after
    // exactly three bytes.
    while (pos < trimmed.size() && upper_bytes < 3) {
        const std::size_t start = pos;
        text::next_char(trimmed, pos);
        upper_bytes += text::to_upper(trimmed.substr(start, pos - start)).size();
    }
    return pos;
}

// Splits on space, comma and square brackets and keeps the empty pieces between adjacent
// separators. For example, "ulw[max_agents=3] x" gives "ulw", "max_agents=3", "" and "x".
std::vector<std::string_view> split_option_pieces(std::string_view s) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == ' ' || s[i] == ',' || s[i] == '[' || s[i] == ']') {
            pieces.push_back(text::trim(s.substr(start, i - start)));
            start = i + 1;
        }
    }
    return pieces;
}

}  // namespace

// A prompt without the prefix returns the default hint. With the prefix, dynamic is set and only
// the first max_agents= piece is read, skipping its 11-character key.
OrchestrationHint parse_orchestration_hint(std::string_view prompt) {
    const auto trimmed = text::trim(prompt);
    OrchestrationHint hint;
    if (!has_prefix(trimmed)) return hint;
    hint.dynamic = true;
    for (auto piece : split_option_pieces(trimmed)) {
        if (!piece.starts_with("max_agents=")) continue;
        hint.max_agents =
            text::parse_unsigned_word(piece.substr(11), std::numeric_limits<std::uint64_t>::max());
        break;
    }
    return hint;
}

// Removes the prefix plus an optional ":word" and "[options]" after it: "ulw[max_agents=3] fix
// bug" gives "fix bug" and "ULW:fast do x" gives "do x". A ":" with no later whitespace or "[", or
// an unclosed "[", gives an empty string. A prompt without the prefix comes back trimmed.
std::string strip_orchestration_prefix(std::string_view prompt) {
    const auto trimmed = text::trim(prompt);
    if (!has_prefix(trimmed)) return std::string(trimmed);
    std::string_view rest = trimmed.substr(prefix_end(trimmed));
    if (rest.starts_with(':')) {
        const auto end = rest.find_first_of("\t\n\f\r [", 1);
        if (end == std::string_view::npos) return {};
        rest = rest.substr(end);
    }
    if (rest.starts_with('[')) {
        const auto close = rest.find(']');
        if (close == std::string_view::npos) return {};
        rest = rest.substr(close + 1);
    }
    return std::string(text::trim(rest));
}

// Matches keywords on the lower-cased prompt. Complexity starts at 0.4 when the task is reasoning
// heavy, else 0.2, then adds bonuses and is capped at 1. For example, reasoning heavy with two
// surfaces plus "workflow" and "test" gives 0.4+0.2+0.2+0.1 = 0.9.
TaskAnalysis analyze_task(std::string_view prompt, const TaskProfile& profile) {
    const std::string lower = text::to_lower(prompt);
    TaskAnalysis a;
    float complexity = profile.reasoning_heavy ? 0.4f : 0.2f;
    if (profile.surfaces.size() >= 2) complexity += 0.2f;
    if (profile.task_kinds.size() >= 2) complexity += 0.15f;
    if (contains_any(lower, {"并发", "多 agent", "multi agent", "orchestrator", "workflow"})) complexity += 0.2f;
    if (contains_any(lower, {"部署", "测试", "发布", "deploy", "test", "release"})) complexity += 0.1f;
    a.complexity = std::min(complexity, 1.0f);

    // risk_level 0 maps to 0.2, 1 to 0.5 and any other value to 0.8. Destructive words add 0.1, so
    // level 2 with "delete" gives 0.9.
    float risk = profile.risk_level == 0 ? 0.2f : profile.risk_level == 1 ? 0.5f : 0.8f;
    if (contains_any(lower, {"重构", "删除", "迁移", "refactor", "delete", "migrate"})) risk += 0.1f;
    a.risk = std::min(risk, 1.0f);

    // The first matching branch wins, so the order matters: "deploy and test" is classed as Test,
    // because test words are checked before deploy words.
    if (contains_any(lower, {"需求", "requirement", "acceptance"})) a.task_type = TaskType::Requirements;
    else if (contains_any(lower, {"设计", "架构", "design", "architect"})) a.task_type = TaskType::Design;
    else if (contains_any(lower, {"测试", "test", "验证", "regression"})) a.task_type = TaskType::Test;
    else if (contains_any(lower, {"部署", "上线", "deploy", "release"})) a.task_type = TaskType::Deploy;
    else if (contains_any(lower, {"报告", "汇报", "summary", "report"})) a.task_type = TaskType::Report;
    else if (contains_any(lower, {"查", "分析", "explore", "inspect"})) a.task_type = TaskType::Explore;
    else if (contains_any(lower, {"实现", "修复", "重构", "implement", "fix", "refactor"}))
        a.task_type = TaskType::Implement;
    else a.task_type = TaskType::Mixed;

    // These flags are set independently of task_type, so a prompt can need code, validation and
    // delivery at once.
    a.needs_code = contains_any(lower, {"实现", "修改", "修复", "重构", "add", "change", "fix", "refactor"});
    a.needs_validation = contains_any(lower, {"测试", "验证", "test", "verify", "check"});
    a.needs_delivery = contains_any(lower, {"部署", "发布", "报告", "deploy", "release", "report"});
    return a;
}

// Gives each role one score, in the order of roles. base sets the score rather than adding to it,
// and only the branch for the role's own id runs. An id outside the eight built-in ones keeps 0.
std::vector<RoleScore> score_roles(const TaskAnalysis& a, const TaskProfile& profile,
                                   const std::vector<AgentRole>& roles) {
    const auto type_is = [&](std::initializer_list<TaskType> types) {
        return std::find(types.begin(), types.end(), a.task_type) != types.end();
    };
    std::vector<RoleScore> scores;
    for (const auto& role : roles) {
        RoleScore s{role.id, {}, 0.0f};
        const auto base = [&](bool condition, float value, const char* reason) {
            if (!condition) return;
            s.score = value;
            s.reasons.emplace_back(reason);
        };
        const auto& id = role.id;
        if (id == "requirement-analyst")
            base(type_is({TaskType::Requirements, TaskType::Mixed}), 0.85f, "task needs requirement refinement");
        else if (id == "system-architect")
            base(type_is({TaskType::Design, TaskType::Mixed}) || profile.reasoning_heavy, 0.8f,
                 "task is design or reasoning heavy");
        else if (id == "repo-explorer")
            base(type_is({TaskType::Explore, TaskType::Implement, TaskType::Mixed}), 0.75f,
                 "task needs repository context");
        else if (id == "implementer")
            base(a.needs_code || a.task_type == TaskType::Implement, 0.9f, "task requires code changes");
        else if (id == "test-engineer")
            base(a.needs_validation || a.task_type == TaskType::Test, 0.8f, "task requires validation");
        else if (id == "code-reviewer")
            base(a.needs_code || a.risk >= 0.5f, 0.7f, "task has write or regression risk");
        else if (id == "devops-operator")
            base(a.task_type == TaskType::Deploy || a.needs_delivery, 0.8f, "task requires delivery or deployment");
        else if (id == "reporter")
            base(a.needs_delivery || type_is({TaskType::Report, TaskType::Mixed}), 0.65f,
                 "task benefits from summarized output");
        // Bonuses apply after the base. For example, code-reviewer with needs_code (0.7),
        // complexity 0.9 (+0.05) and risk 0.8 (+0.1) ends at 0.85. An unmatched role reaches at
        // most 0.05, below the 0.45 pick threshold.
        if (a.complexity >= 0.75f) s.score += 0.05f;
        if (id == "code-reviewer" && a.risk >= 0.75f) {
            s.score += 0.1f;
            s.reasons.emplace_back("high risk raises review priority");
        }
        s.score = std::min(s.score, 1.0f);
        scores.push_back(std::move(s));
    }
    return scores;
}

AgentExecutionPlan build_execution_plan(std::string_view prompt, const std::filesystem::path& workspace,
                                        const TaskProfile& profile, const std::vector<AgentRole>& roles) {
    const auto hint = parse_orchestration_hint(prompt);
    const auto analysis = analyze_task(prompt, profile);
    auto scores = score_roles(analysis, profile, roles);
    // stable_sort keeps registry order among equal scores, so a tie goes to the earlier role.
    std::stable_sort(scores.begin(), scores.end(),
                     [](const RoleScore& l, const RoleScore& r) { return l.score > r.score; });

    // Fixed mode always allows two agents. Dynamic mode takes max_agents clamped to 1..4, or else
    // derives 4, 3 or 2 from complexity, with cut points at 0.85 and 0.65.
    std::uint64_t agent_count = 2;
    if (hint.dynamic) {
        if (hint.max_agents) agent_count = std::clamp<std::uint64_t>(*hint.max_agents, 1, 4);
        else agent_count = analysis.complexity >= 0.85f ? 4 : analysis.complexity >= 0.65f ? 3 : 2;
    }

    // Because scores are sorted in descending order, this takes the highest-scoring roles at or
    // above 0.45, up to agent_count. picked points into scores, which is not changed afterwards.
    std::vector<const RoleScore*> picked;
    for (const auto& s : scores) {
        if (picked.size() >= agent_count) break;
        if (s.score >= 0.45f) picked.push_back(&s);
    }
    const auto picked_has = [&](std::string_view id) {
        return std::any_of(picked.begin(), picked.end(), [&](const RoleScore* s) { return s->role_id == id; });
    };
    // With two or more roles picked and no reporter among them, the reporter is appended if room
    // remains. Otherwise it replaces the last picked role that is not the implementer, so with
    // agent_count 2, implementer and system-architect become implementer and reporter. The
    // reporter is added even when its score is under the threshold.
    if (picked.size() >= 2 && !picked_has("reporter")) {
        const auto reporter = std::find_if(scores.begin(), scores.end(),
                                           [](const RoleScore& s) { return s.role_id == "reporter"; });
        if (reporter != scores.end()) {
            if (picked.size() < agent_count) {
                picked.push_back(&*reporter);
            } else {
                for (auto it = picked.rbegin(); it != picked.rend(); ++it) {
                    if ((*it)->role_id != "implementer") {
                        *it = &*reporter;
                        break;
                    }
                }
            }
        }
    }

    AgentExecutionPlan plan;
    std::vector<std::string> role_ids;
    // Task ids are numbered from 1 in picked order. Each task carries the prompt unchanged, prefix
    // included, and only the implementer may write.
    for (std::size_t i = 0; i < picked.size(); ++i) {
        const auto& role_id = picked[i]->role_id;
        SubAgentTask task{fmt::format("agent-task-{}", i + 1), fmt::format("{} task", role_id), std::string(prompt),
                          role_id};
        PlannedRole planned;
        planned.role_id = role_id;
        planned.task_id = task.id;
        planned.can_write = role_id == "implementer";
        const auto role = std::find_if(roles.begin(), roles.end(), [&](const AgentRole& r) { return r.id == role_id; });
        std::optional<std::pair<model_routing::ModelRoutePlan, std::string>> route;
        if (role != roles.end()) {
            planned.role_name = role->name;
            route = model_router::resolve_role_route(workspace, *role, profile);
        } else {
            planned.role_name = role_id;
        }
        // A resolved route names the primary model. Without a route, the role's model policy
        // supplies the preferred model.
        if (route) {
            const auto& primary = route->first.primary;
            planned.preferred_model = fmt::format("{}/{}", primary.provider_name, primary.model_name);
            planned.needs_thinking = primary.needs_thinking;
            planned.route_reason = route->first.reason;
        } else if (role != roles.end()) {
            const auto& policy = role->model_policy;
            planned.preferred_model = policy.model ? policy.model : policy.provider;
        }
        role_ids.push_back(role_id);
        plan.tasks.push_back(std::move(task));
        plan.roles.push_back(std::move(planned));
    }

    // Dynamic mode puts the first two tasks in one group and any others in a second, so four tasks
    // give [agent-task-1, agent-task-2] then [agent-task-3, agent-task-4]. Fixed mode runs all
    // tasks in a single group, which is empty when nothing was picked.
    if (hint.dynamic) {
        std::vector<std::string> first, rest;
        for (std::size_t i = 0; i < plan.tasks.size(); ++i) (i < 2 ? first : rest).push_back(plan.tasks[i].id);
        if (!first.empty()) plan.parallel_groups.push_back(std::move(first));
        if (!rest.empty()) plan.parallel_groups.push_back(std::move(rest));
    } else {
        std::vector<std::string> all;
        for (const auto& t : plan.tasks) all.push_back(t.id);
        plan.parallel_groups.push_back(std::move(all));
    }

    plan.summary = fmt::format("task_type={}, complexity={:.2f}, risk={:.2f}, selected_roles={}",
                               kernel::agent::debug_text(analysis.task_type), analysis.complexity, analysis.risk,
                               fmt::join(role_ids, ","));
    // max_agents records the allowed count, which can be larger than the number of tasks actually
    // planned.
    plan.use_multi_agent = plan.tasks.size() >= 2;
    plan.mode = hint.dynamic ? OrchestrationMode::UlwDynamic : OrchestrationMode::DefaultFixed;
    plan.max_agents = agent_count;
    return plan;
}

}  // namespace zovane::runtime::agents::planner

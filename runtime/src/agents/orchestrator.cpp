/*
 * Runs a role-driven multi-agent task from start to finish. The planner picks roles and groups,
 * execute_parallel_groups runs each group's sub-agents on threads, and the results are folded into
 * one ExecutionReport. fold_worker_results copies routing decisions and each worker's events into
 * the report, and collect_conflict_records compares the workers' status, routes and conclusions.
 * build_summary_record and aggregate_worker_results then turn the same workers into a structured
 * record and a line-based text. Both read the conflict summaries, so conflicts must be collected
 * first, and both list workers in the order role_rank gives.
 */
#include "agents/orchestrator.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <limits>
#include <set>
#include <thread>

#include <fmt/format.h>

#include "agents/planner.hpp"
#include "agents/role_registry.hpp"
#include "agents/summary_compactor.hpp"
#include "error.hpp"
#include "run/run.hpp"
#include "schema/checkpoint.hpp"
#include "text.hpp"

namespace zovane::runtime::agents::orchestrator {

namespace text = platform::text;
namespace sc = summary_compactor;
using kernel::event::Event;
using kernel::execution::HookRecord;
using kernel::execution::LifecyclePoint;
using kernel::execution::RoutedModelRecord;
using kernel::execution::RouteRecord;
using kernel::execution::SummaryItemRecord;
using kernel::execution::ToolExecutionRecord;

namespace {

// A role's position in this array is the rank role_rank returns, so summaries list roles in this
// pipeline order: requirement-analyst gets 0 and reporter gets 7.
constexpr std::array<std::string_view, 8> role_order{"requirement-analyst", "system-architect", "repo-explorer",
                                                     "implementer",         "test-engineer",    "code-reviewer",
                                                     "devops-operator",     "reporter"};

// Returns pointers into workers, so the result is valid only while that vector lives and is not
// resized. stable_sort keeps the input order among workers of equal rank, such as two workers with
// the same role or several unknown roles, which all share the maximum rank.
std::vector<const WorkerRunResult*> in_role_order(const std::vector<WorkerRunResult>& workers) {
    std::vector<const WorkerRunResult*> out;
    for (const auto& w : workers) out.push_back(&w);
    std::stable_sort(out.begin(), out.end(), [](const WorkerRunResult* l, const WorkerRunResult* r) {
        return role_rank(l->role.id) < role_rank(r->role.id);
    });
    return out;
}

// A worker with no route shows as "auto". Otherwise only the primary model is named, as
// provider/model, and fallbacks are left out.
std::string route_text(const WorkerRunResult& w) {
    if (!w.route) return "auto";
    return fmt::format("{}/{}", w.route->first.primary.provider_name, w.route->first.primary.model_name);
}

std::string trimmed(std::string_view s) { return std::string(text::trim(s)); }

RoutedModelRecord routed_record(const model_routing::RoutedModel& m) {
    return {m.provider_name, m.model_name, m.route_score, m.needs_thinking, m.reasons};
}

const char* bool_text(bool b) { return b ? "true" : "false"; }

}  // namespace

// Linear scan over the eight built-in ids. An id that is not found returns the largest uint64
// value, so it sorts after every built-in role.
std::uint64_t role_rank(std::string_view role_id) {
    for (std::size_t i = 0; i < role_order.size(); ++i)
        if (role_order[i] == role_id) return i;
    return std::numeric_limits<std::uint64_t>::max();
}

// For each worker, in the given order, emits the binding and model-decision events, then the
// primary and fallback route events when a route exists, then the worker's own events, so the
// header lines always come before what the worker logged. A route also yields a RouteRecord. Every
// worker yields one tool record named "subagent." plus the role id, carrying its success flag.
void fold_worker_results(ExecutionReport& report, const std::vector<WorkerRunResult>& workers) {
    for (const auto& w : workers) {
        const auto& id = w.task.id;
        report.events.emplace_back(Event::Message{fmt::format("子 Agent [{}] 绑定角色 [{}]", id, w.role.id)});
        report.events.emplace_back(Event::Thinking{fmt::format("子 Agent [{}] 模型决策：{}", id, w.model_summary)});
        if (w.route) {
            const auto& plan = w.route->first;
            report.events.emplace_back(Event::Thinking{
                fmt::format("子 Agent [{}] 主路由：{}/{} score={} thinking={}", id, plan.primary.provider_name,
                            plan.primary.model_name, plan.primary.route_score, bool_text(plan.primary.needs_thinking))});
            // Fallbacks are printed as provider/model(score) and joined by commas. The event is
            // skipped when there are none.
            if (!plan.fallbacks.empty()) {
                std::vector<std::string> parts;
                for (const auto& f : plan.fallbacks)
                    parts.push_back(fmt::format("{}/{}({})", f.provider_name, f.model_name, f.route_score));
                report.events.emplace_back(
                    Event::Thinking{fmt::format("子 Agent [{}] 备选路由：{}", id, fmt::join(parts, ", "))});
            }
        }
        report.events.insert(report.events.end(), w.events.begin(), w.events.end());
        if (w.route) {
            const auto& plan = w.route->first;
            RouteRecord record{id, w.role.id, routed_record(plan.primary), {}, plan.reason};
            for (const auto& f : plan.fallbacks) record.fallbacks.push_back(routed_record(f));
            report.route_records.push_back(std::move(record));
        }
        report.tool_records.push_back(ToolExecutionRecord{std::nullopt, "subagent." + w.role.id, w.success});
    }
}

// Runs five independent checks in a fixed order (status, route, validation, conclusion, polarity)
// and appends at most one record of each kind. Details pass through compact_conflict_detail. An
// empty input yields no records.
std::vector<ConflictRecord> collect_conflict_records(const std::vector<const WorkerRunResult*>& workers) {
    std::vector<ConflictRecord> records;
    const auto details_of = [](const std::vector<std::string>& lines) {
        std::vector<std::string> out;
        for (const auto& l : lines) out.push_back(sc::compact_conflict_detail(l));
        return out;
    };

    // Status.
    if (!workers.empty() && std::any_of(workers.begin(), workers.end(), [&](const WorkerRunResult* w) {
            return w->success != workers.front()->success;
        })) {
        std::vector<std::string> lines;
        for (const auto* w : workers) lines.push_back(fmt::format("{}={}", w->role.id, bool_text(w->success)));
        records.push_back({"status_conflict", "mixed success status across roles", details_of(lines)});
    }

    // Routes.
    std::set<std::string> routes;
    // Workers with no route take no part. The set removes duplicates, so two workers on the same
    // primary model count as one route and raise no conflict. The detail lines come out in the
    // set's sorted order.
    for (const auto* w : workers)
        if (w->route) routes.insert(route_text(*w));
    if (routes.size() >= 2) {
        std::vector<std::string> lines(routes.begin(), routes.end());
        records.push_back({"route_conflict", fmt::format("multiple primary routes: {}", fmt::join(lines, ", ")),
                           details_of(lines)});
    }

    // Validation findings against a finished implementation.
    const auto implementer = std::find_if(workers.begin(), workers.end(),
                                          [](const WorkerRunResult* w) { return w->role.id == "implementer"; });
    // Only the first implementer is consulted, and only a positive summary from it opens the
    // check. Test-engineer and code-reviewer summaries that read as negative are then listed
    // against it.
    if (implementer != workers.end() &&
        sc::detect_output_polarity(trimmed((*implementer)->summary)) == sc::OutputPolarity::Positive) {
        std::vector<std::string> ids, lines;
        for (const auto* w : workers) {
            if (w->role.id != "test-engineer" && w->role.id != "code-reviewer") continue;
            const auto summary = trimmed(w->summary);
            if (sc::detect_output_polarity(summary) != sc::OutputPolarity::Negative) continue;
            ids.push_back(w->role.id);
            lines.push_back(fmt::format("{}: {}", w->role.id, summary));
        }
        if (!ids.empty())
            records.push_back({"validation_conflict",
                               fmt::format("implementation completion conflicts with validation findings: {}",
                                           fmt::join(ids, ", ")),
                               details_of(lines)});
    }

    // Conclusions.
    std::set<std::string> keys;
    // Each worker contributes its final consensus when one can be extracted, else its whole
    // trimmed summary. When normalized_output yields nothing, the worker adds no key. Equal keys
    // collapse, so a conflict needs at least two distinct normalized conclusions.
    for (const auto* w : workers) {
        const auto summary = trimmed(w->summary);
        const auto consensus = sc::extract_final_consensus(summary);
        if (auto key = sc::normalized_output(consensus ? *consensus : summary)) keys.insert(std::move(*key));
    }
    if (keys.size() >= 2) {
        std::vector<std::string> lines(keys.begin(), keys.end());
        std::set<std::string> compacted;
        // The details are compacted into a set, so details that compact to the same text appear
        // once and in sorted order. The summary still joins the full, uncompacted keys.
        for (const auto& k : lines) compacted.insert(sc::compact_conflict_detail(k));
        records.push_back({"conclusion_conflict",
                           fmt::format("multiple distinct role conclusions: {}", fmt::join(lines, " | ")),
                           std::vector<std::string>(compacted.begin(), compacted.end())});
    }

    // Polarity.
    std::vector<std::string> entries;
    bool positive = false, negative = false;
    // Workers whose polarity cannot be detected are skipped. A conflict needs at least one
    // positive and one negative verdict, for example implementer=positive and
    // test-engineer=negative.
    for (const auto* w : workers) {
        const auto verdict = sc::detect_output_polarity(trimmed(w->summary));
        if (!verdict) continue;
        const bool pos = *verdict == sc::OutputPolarity::Positive;
        (pos ? positive : negative) = true;
        entries.push_back(fmt::format("{}={}", w->role.id, pos ? "positive" : "negative"));
    }
    if (positive && negative)
        records.push_back({"polarity_conflict",
                           fmt::format("mixed role conclusion polarity: {}", fmt::join(entries, ", ")),
                           details_of(entries)});
    return records;
}

// Builds the structured summary from the workers in role order. When the reporter's compacted
// summary is non-empty, it becomes both reporter_summary and the overall conclusion. The risk list
// and the next action also depend on the conflict lists passed in.
SummaryRecord build_summary_record(std::string_view task, const std::vector<WorkerRunResult>& workers,
                                   const std::vector<std::string>& conflicts,
                                   const std::vector<ConflictRecord>& conflict_records) {
    const auto ordered = in_role_order(workers);
    SummaryRecord record;
    record.task = trimmed(task);

    const auto reporter = std::find_if(ordered.begin(), ordered.end(),
                                       [](const WorkerRunResult* w) { return w->role.id == "reporter"; });
    if (reporter != ordered.end()) {
        auto line = sc::compact_aggregate_output(trimmed((*reporter)->summary));
        if (!line.empty()) record.reporter_summary = std::move(line);
    }

    for (const auto* w : ordered) {
        record.roles.push_back(w->role.id);
        auto line = sc::compact_aggregate_output(trimmed(w->summary));
        // A worker whose compacted summary is empty still gets an item, holding a fixed
        // placeholder text, so roles and items stay one per worker.
        record.items.push_back({w->role.id, route_text(*w), line.empty() ? std::string("任务已完成") : std::move(line)});
    }
    // Returns the first item of a role, which in role order is also the first worker of that role.
    // The pointer refers into record.items and stays valid because no items are added after this
    // point.
    const auto first_item = [&](std::string_view role) -> const SummaryItemRecord* {
        for (const auto& item : record.items)
            if (item.role_id == role) return &item;
        return nullptr;
    };

    if (record.reporter_summary) {
        record.overall_conclusion = trimmed(*record.reporter_summary);
    } else {
        // Without a reporter, the conclusion comes from the first of these roles, in this
        // priority, whose output holds a final consensus. A role that is absent or has no
        // consensus is passed over.
        for (std::string_view role : {"code-reviewer", "test-engineer", "implementer", "system-architect"}) {
            const auto* item = first_item(role);
            if (!item) continue;
            if (auto consensus = sc::extract_final_consensus(item->output)) {
                record.overall_conclusion = std::move(*consensus);
                break;
            }
        }
        // The last resort is the first item in role order, which may be the placeholder text. With
        // no workers, the conclusion stays empty.
        if (!record.overall_conclusion && !record.items.empty()) record.overall_conclusion = record.items.front().output;
    }

    // Conflict summaries and per-role risks, each prefixed by its role id, are merged, sorted and
    // deduplicated, so the original order of the conflicts is not kept.
    std::vector<std::string> risks(conflicts.begin(), conflicts.end());
    for (const auto& item : record.items)
        if (auto risk = sc::extract_risk_summary(item.output)) risks.push_back(fmt::format("{}: {}", item.role_id, *risk));
    std::sort(risks.begin(), risks.end());
    risks.erase(std::unique(risks.begin(), risks.end()), risks.end());
    record.key_risks = std::move(risks);

    const auto has = [&](std::string_view role) { return first_item(role) != nullptr; };
    const bool validation = std::any_of(conflict_records.begin(), conflict_records.end(),
                                        [](const ConflictRecord& c) { return c.kind == "validation_conflict"; });
    const bool negative = std::any_of(record.items.begin(), record.items.end(), [](const SummaryItemRecord& i) {
        return sc::detect_output_polarity(i.output) == sc::OutputPolarity::Negative;
    });
    // The first matching condition wins: a validation conflict, then any conflict, then any
    // negative item, then the mix of roles present. For example, implementer and test-engineer
    // without code-reviewer selects the second role branch. A run of only requirement-analyst and
    // repo-explorer with no conflicts matches nothing and leaves recommended_next_action unset.
    const char* next = nullptr;
    if (validation) next = "先修复验证阶段发现的阻塞或回归，再重新执行验证与裁决。";
    else if (!conflicts.empty()) next = "先消解角色间冲突，再进入下一步执行或交付。";
    else if (negative) next = "先处理当前失败或阻塞项，再重新执行验证与裁决。";
    else if (record.items.empty()) next = nullptr;
    else if (has("implementer") && has("code-reviewer")) next = "运行最终验证并整理交付结论，确认改动可以提交。";
    else if (has("implementer") && has("test-engineer")) next = "补齐验证结果并确认回归情况，再进入审查或交付。";
    else if (has("system-architect") && has("reporter")) next = "基于当前架构结论进入实现拆解，并同步给用户执行方向。";
    else if (has("implementer")) next = "进入验证与审查阶段，确认改动行为和回归风险。";
    else if (has("test-engineer")) next = "根据验证结果决定是否继续修复，或整理测试结论进入交付。";
    else if (has("system-architect")) next = "根据当前架构结论进入实现或验证阶段。";
    else if (has("reporter")) next = "当前结论可直接反馈给用户，并根据需要继续下一轮细化。";
    if (next) record.recommended_next_action = next;

    record.conflicts = conflicts;
    return record;
}

// Produces the final text output, one field per line: task=, roles= in role order,
// reporter_summary= when non-empty, and conflicts= joined by " | " when there are any. It then
// adds "- role [route]: summary" for each worker whose compacted summary is non-empty; unlike
// build_summary_record, an empty summary gets no line.
std::string aggregate_worker_results(std::string_view task, const std::vector<WorkerRunResult>& workers,
                                     const std::vector<std::string>& conflicts) {
    const auto ordered = in_role_order(workers);
    std::vector<std::string> lines;
    lines.push_back(fmt::format("task={}", text::trim(task)));
    std::vector<std::string_view> ids;
    for (const auto* w : ordered) ids.push_back(w->role.id);
    lines.push_back(fmt::format("roles={}", fmt::join(ids, ",")));
    const auto reporter = std::find_if(ordered.begin(), ordered.end(),
                                       [](const WorkerRunResult* w) { return w->role.id == "reporter"; });
    if (reporter != ordered.end()) {
        const auto line = sc::compact_aggregate_output(trimmed((*reporter)->summary));
        if (!line.empty()) lines.push_back(fmt::format("reporter_summary={}", line));
    }
    if (!conflicts.empty()) lines.push_back(fmt::format("conflicts={}", fmt::join(conflicts, " | ")));
    for (const auto* w : ordered) {
        const auto line = sc::compact_aggregate_output(trimmed(w->summary));
        if (!line.empty()) lines.push_back(fmt::format("- {} [{}]: {}", w->role.id, route_text(*w), line));
    }
    return fmt::format("{}", fmt::join(lines, "\n"));
}

// Groups run in plan order, and each group waits for all of its threads before the next starts.
// Results come back group by group and, within a group, in the order of its task ids, minus any
// task or role that could not be resolved.
std::vector<WorkerRunResult> execute_parallel_groups(const kernel::agent::AgentExecutionPlan& plan,
                                                     const std::vector<kernel::agent::AgentRole>& roles,
                                                     const std::filesystem::path& workspace,
                                                     const model_routing::TaskProfile& profile,
                                                     std::vector<Event>& events) {
    std::vector<WorkerRunResult> results;
    std::size_t n = 0;
    for (const auto& group : plan.parallel_groups) {
        ++n;
        // n counts groups from 1, for the log lines only.
        events.emplace_back(Event::Message{fmt::format("开始执行并发组 #{}，任务数：{}", n, group.size())});
        std::vector<std::pair<kernel::agent::SubAgentTask, kernel::agent::AgentRole>> prepared;
        for (const auto& task_id : group) {
            const auto task = std::find_if(plan.tasks.begin(), plan.tasks.end(),
                                           [&](const kernel::agent::SubAgentTask& t) { return t.id == task_id; });
            // An unknown task id or role id only logs an error event and drops that entry. The
            // rest of the group still runs.
            if (task == plan.tasks.end()) {
                events.emplace_back(Event::Error{fmt::format("未找到子任务: {}", task_id)});
                continue;
            }
            const auto role = std::find_if(roles.begin(), roles.end(),
                                           [&](const kernel::agent::AgentRole& r) { return r.id == task->role_id; });
            if (role == roles.end()) {
                events.emplace_back(Event::Error{fmt::format("缺少角色定义: {}", task->role_id)});
                continue;
            }
            prepared.emplace_back(*task, *role);
        }

        // One thread per sub-agent; each writes only its own slot.
        std::vector<std::optional<WorkerRunResult>> slots(prepared.size());
        std::vector<std::exception_ptr> failures(prepared.size());
        {
            // The jthreads join when this block ends, so every worker in the group has finished
            // before the slots and failures the threads wrote are read.
            std::vector<std::jthread> threads;
            threads.reserve(prepared.size());
            for (std::size_t i = 0; i < prepared.size(); ++i) {
                // Each thread moves out its own prepared entry and writes only slots[i] or
                // failures[i], so the threads never write the same element. workspace and profile
                // are shared by reference across the threads.
                threads.emplace_back([&, i] {
                    try {
                        slots[i] = worker::run_sub_agent(std::move(prepared[i].first), std::move(prepared[i].second),
                                                         workspace, profile);
                    } catch (...) {
                        failures[i] = std::current_exception();
                    }
                });
            }
        }
        // The first failure in task order is rethrown, which ends the whole run. Results gathered
        // so far are not returned, though events already appended stay in events.
        for (const auto& f : failures)
            if (f) std::rethrow_exception(f);
        events.emplace_back(Event::Message{fmt::format("并发组 #{} 执行完成", n)});
        // With no failure, every slot holds a value, so each one can be dereferenced.
        for (auto& s : slots) results.push_back(std::move(*s));
    }
    return results;
}

// The steps run in a fixed order: plan, run the groups, fold the results and save a checkpoint.
// Then it derives the conflicts, the summary and the final text, and last the run state from the
// finished report.
kernel::execution::TaskRun execute_role_driven_orchestration(const kernel::execution::ExecutionContext& context,
                                                             const checkpoint::CheckpointStorage& storage) {
    std::error_code ec;
    // The workspace is the process's current directory, not a value carried by the context. An
    // unreadable directory raises platform::Error before anything runs.
    const auto workspace = std::filesystem::current_path(ec);
    if (ec) throw platform::Error(ec.message());
    const auto& task_text = context.task.prompt;
    const auto registry = role_registry::RoleRegistry::builtin();
    const auto profile = model_routing::TaskProfile::from_prompt_and_workspace(task_text, workspace);
    // The plan is built from the raw prompt, so an ULW prefix in it still selects dynamic mode
    // here.
    const auto plan = planner::build_execution_plan(task_text, workspace, profile, registry.roles());

    ExecutionReport report;
    report.events.emplace_back(
        Event::Message{fmt::format("进入角色驱动编排模式：{}", kernel::agent::debug_text(plan.mode))});
    report.plan = kernel::schema::Plan{task_text, {}, std::string(kernel::schema::display_text(context.mode))};
    report.hook_records.push_back(HookRecord{"role-driven-orchestrator", LifecyclePoint::TaskStarted, true, plan.summary});

    // If a worker throws, the exception leaves here and no checkpoint is saved.
    const auto workers = execute_parallel_groups(plan, registry.roles(), workspace, profile, report.events);
    fold_worker_results(report, workers);

    // One checkpoint is created from the context's task after all groups finish, and the saved
    // path is recorded as a string reference.
    const auto checkpoint = kernel::schema::Checkpoint::create(context.task);
    report.checkpoint_refs.push_back(storage.save(checkpoint).string());
    report.hook_records.push_back(HookRecord{"role-driven-orchestrator", LifecyclePoint::TaskFinished, true,
                                             fmt::format("workers={}", workers.size())});

    // Conflicts are collected in execution order, not role order, so the status details list
    // workers in the order they ran.
    std::vector<const WorkerRunResult*> refs;
    for (const auto& w : workers) refs.push_back(&w);
    report.conflict_records = collect_conflict_records(refs);
    // report.conflicts is rebuilt from the records' summaries. It must be filled before the
    // summary record and the final output, since both read it.
    report.conflicts.clear();
    for (const auto& c : report.conflict_records) report.conflicts.push_back(c.summary);
    report.summary_record = build_summary_record(task_text, workers, report.conflicts, report.conflict_records);
    report.final_output = aggregate_worker_results(task_text, workers, report.conflicts);
    report.events.emplace_back(Event::Thinking{fmt::format("主 Agent 汇总裁决完成，汇总角色数：{}", workers.size())});
    report.events.emplace_back(Event::Done{fmt::format("角色驱动编排完成，子 Agent 数量：{}", workers.size())});

    // The state is inferred from the finished report, so every report field above must be set
    // before this call.
    const auto state = run::infer_task_run_state(report);
    return run::task_run_from_report(context.task_id, context.mode, task_text, report, state);
}

}  // namespace zovane::runtime::agents::orchestrator
